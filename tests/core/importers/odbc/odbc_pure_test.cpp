/*
 * Checks the helpers behind an ODBC import without opening an ODBC source: building connection
 * strings, mapping catalog types, cleaning names, writing SQL and sorting drivers into kinds. Most
 * tests walk a table of inputs and compare exact output text, so a change in spacing or part order
 * counts as a failure. Where one config or column list is changed step by step, later checks
 * depend on the values left by earlier ones. Two tests go past plain function calls: the staged
 * conversions run as SQL in the engine, and the Access lister starts a small shell script as its
 * program.
 */
#include "engine/database.h"
#include "importers/odbc/access_table_lister.h"
#include "importers/odbc/odbc_catalog_helpers.h"
#include "importers/odbc/odbc_command_replay.h"
#include "importers/odbc/odbc_connection_string.h"
#include "importers/odbc/odbc_discovery.h"
#include "importers/odbc/odbc_table_loader.h"
#include "support/failure_of.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

using test::failureOf;

} // namespace

// A value is braced when it holds a semicolon, an equals sign or a brace, or has a space at either
// edge. Inside the braces only the closing one is doubled: "pa}ss" becomes "{pa}}ss}", while "{x"
// becomes "{{x}". An inner space or an empty value needs no braces.
TEST(OdbcConnectionStringTest, ValuesThatCouldEndOrAddAPartAreBraceQuoted) {
    const std::pair<QString, QString> cases[] = {
        {"plain", "plain"},   {"a;DSN=evil", "{a;DSN=evil}"}, {"pa}ss", "{pa}}ss}"},  {"{x", "{{x}"}, {"k=v", "{k=v}"},
        {" edge", "{ edge}"}, {"edge ", "{edge }"},           {"in side", "in side"}, {"", ""},
    };
    for (const auto &[value, written] : cases)
        EXPECT_EQ(odbcConnectionValue(value), written) << value.toStdString();
    // The driver part has its own function because its braces do not depend on the content:
    // "MDBTools" in the next test is braced too, though a plain value would not be.
    EXPECT_EQ(odbcDriverPart("Odd}Driver"), "Driver={Odd}}Driver}");
}

// The fourth argument is the password and the fifth the user. Both accept a string or nullopt, so
// swapping them still compiles and only the expected text shows it.
TEST(OdbcConnectionStringTest, DsnAndManualFormsCarryTheirParts) {
    // buildOdbcConnectionString makes a relative path absolute against the current directory, so
    // the expected text has to be computed at run time.
    const QString file = QDir::current().absoluteFilePath("data/book.xlsx");
    // With a file, the Excel and Access drivers give a Driver= string, and Access falls back to
    // UID=Admin when no user is given; SQLite3 keeps DSN= and adds DBQ. Paths and users are
    // trimmed, but a password keeps its spaces and is braced, and an empty one adds no PWD. The
    // manual form leaves the path as given and lets a file displace server and database. A port
    // counts only beside a host: " db1 " and "1433" give Server=db1,1433, while an empty host
    // drops both.
    const std::pair<QString, QString> cases[] = {
        {buildOdbcConnectionString(QString("data/book.xlsx"), "Microsoft Excel Driver (*.xls)", "X", std::nullopt,
                                   QString("bob")),
         "Driver={Microsoft Excel Driver (*.xls)};DBQ=" + file + ";READONLY=1;HDR=YES;IMEX=1;UID=bob;"},
        {buildOdbcConnectionString(QString(" a.accdb "), "Microsoft Access Driver", "X", std::nullopt, std::nullopt),
         "Driver={Microsoft Access Driver};DBQ=" + QDir::current().absoluteFilePath("a.accdb") + ";UID=Admin;"},
        {buildOdbcConnectionString(QString("a.accdb"), "Microsoft Access Driver", "X", std::nullopt, QString(" me ")),
         "Driver={Microsoft Access Driver};DBQ=" + QDir::current().absoluteFilePath("a.accdb") + ";UID=me;"},
        {buildOdbcConnectionString(QString("/d/x.mdb"), "MDBTools", "Src", std::nullopt, std::nullopt),
         "Driver={MDBTools};DBQ=/d/x.mdb;UID=Admin;"},
        {buildOdbcConnectionString(QString("f.db"), "SQLite3", "Src", std::nullopt, std::nullopt),
         "DSN=Src;DBQ=" + QDir::current().absoluteFilePath("f.db") + ";"},
        {buildOdbcConnectionString(std::nullopt, "SQLite3", "Src", QString(" p w "), std::nullopt),
         "DSN=Src;PWD={ p w };"},
        {buildOdbcConnectionString(std::nullopt, "SQLite3", "Src", QString(""), std::nullopt), "DSN=Src;"},
        {buildManualOdbcConnectionString("sales", QString("x.accdb"), "Drv", "host", "1433", std::nullopt,
                                         std::nullopt),
         "Driver={Drv};DBQ=x.accdb;"},
        {buildManualOdbcConnectionString("sales", std::nullopt, "Drv", " db1 ", "1433", QString("s;ecret"),
                                         QString("u")),
         "Driver={Drv};Server=db1,1433;Database=sales;UID=u;PWD={s;ecret};"},
        {buildManualOdbcConnectionString("", std::nullopt, "Drv", "", "1433", std::nullopt, std::nullopt),
         "Driver={Drv};"},
    };
    for (const auto &[built, expected] : cases)
        EXPECT_EQ(built, expected);
}

TEST(OdbcConnectionStringTest, ConfigurationsNeedTheirNamesAndUpperCaseDsnIsManual) {
    OdbcImportConfig config;
    config.connectionMode = "dsn";
    // Neither name is set yet, and the error is about dsnName, so that check comes before the one
    // for the driver.
    EXPECT_EQ(failureOf([&] { buildOdbcConnectionStringFromConfig(config, {}, std::nullopt); }),
              "ODBC CONFIG is missing dsnName.");
    config.dsnName = "Src";
    EXPECT_EQ(failureOf([&] { buildOdbcConnectionStringFromConfig(config, {}, std::nullopt); }),
              "ODBC CONFIG is missing driver name for DSN connection.");
    config.driverName = "SQLite3";
    // The driver name is required in this mode even though it does not appear in the finished DSN
    // string.
    EXPECT_EQ(buildOdbcConnectionStringFromConfig(config, {.uid = QString("ann")}, QString("pw")),
              "DSN=Src;UID=ann;PWD=pw;");
    // The mode is compared with its letter case, so "DSN" takes the manual path and the dsnName
    // still set above is ignored.
    config.connectionMode = "DSN";
    config.host = "h";
    // The host from the resolved values wins over the "h" in the config.
    EXPECT_EQ(buildOdbcConnectionStringFromConfig(config, {.host = QString("resolved")}, std::nullopt),
              "Driver={SQLite3};Server=resolved;");
    // A driver name of only spaces counts as missing.
    config.driverName = " ";
    EXPECT_EQ(failureOf([&] { buildOdbcConnectionStringFromConfig(config, {}, std::nullopt); }),
              "ODBC CONFIG is missing driverName.");
}

// Key and decimals are worked out separately, so one can succeed without the other. A space before
// the parenthesis stops the key from matching, yet the scale is still read: "decimal (5,2)" gives
// varchar with 2 decimals. Scales are capped at 8, so (20,12) yields 8.
TEST(OdbcCatalogHelpersTest, SqlTypesMapToImportKeysAndDecimals) {
    const struct {
        const char *type;
        const char *key;
        std::optional<int> decimals;
    } cases[] = {
        {"decimal(10,4)", "decimal", 4},
        {"NUMERIC ( 20 , 12 )", "varchar", 8},
        {"numeric(20,12)", "decimal", 8},
        {"money", "decimal", 2},
        {"varchar(40)", "varchar", std::nullopt},
        {"int", "integer", std::nullopt},
        {"datetime2", "timestamp", std::nullopt},
        {"varbinary(max)", "blob", std::nullopt},
        {"double precision", "double", std::nullopt},
        {"int unsigned", "varchar", std::nullopt},
        {"decimal (5,2)", "varchar", 2},
        {"dbo", "varchar", std::nullopt},
        {"", "varchar", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(odbcSqlTypeToImportTypeKey(c.type), c.key) << c.type;
        EXPECT_EQ(odbcDecimalsFromSqlType(c.type), c.decimals) << c.type;
    }
    EXPECT_EQ(odbcDataTypeCodeToName(qint64(12)), "VARCHAR");
    EXPECT_EQ(odbcDataTypeCodeToName(qint64(-9)), "VARCHAR");
    EXPECT_EQ(odbcDataTypeCodeToName(qint64(93)), "TIMESTAMP");
    EXPECT_EQ(odbcDataTypeCodeToName(QString(" 4 ")), "INTEGER");
    // A fractional code is cut, not rounded: 3.9 becomes 3, which is DECIMAL, where rounding would
    // give 4, INTEGER.
    EXPECT_EQ(odbcDataTypeCodeToName(3.9), "DECIMAL");
    EXPECT_EQ(odbcDataTypeCodeToName(std::monostate()), "VARCHAR");
    // The cap of 8 decimals applies here too, and a key with no column type of its own falls back
    // to VARCHAR.
    EXPECT_EQ(odbcImportTypeToDuckDb("decimal", 12), "DECIMAL(18, 8)");
    EXPECT_EQ(odbcImportTypeToDuckDb("skipped", 2), "VARCHAR");
}

// A decimal keeps the integer digits its source declares, with the decimals the user chose, at least 18 wide; past
// the engine's 38 digits the column is refused by name.
TEST(OdbcCatalogHelpersTest, ADecimalIsAsWideAsItsSourceDeclares) {
    struct Case {
        const char *sourceType;
        int decimals;
        const char *duckType; // nullptr: refused
    } cases[] = {
        {"DECIMAL(10,2)", 2, "DECIMAL(18, 2)"},
        {"decimal(18,4)", 4, "DECIMAL(18, 4)"},
        {"DECIMAL(30,2)", 2, "DECIMAL(30, 2)"},
        {"NUMERIC(38,3)", 3, "DECIMAL(38, 3)"},
        {"DECIMAL(30,2) TEXT", 2, "DECIMAL(30, 2)"},
        {"NUMERIC(25)", 2, "DECIMAL(27, 2)"},     // no scale: all 25 digits before the point
        {"DECIMAL(30,2)", 5, "DECIMAL(33, 5)"},   // more decimals chosen: the integer digits stay
        {"NUMERIC(38,12)", 12, "DECIMAL(34, 8)"}, // the decimals kept to 8, the integer digits whole
        {"NUMERIC", 2, "DECIMAL(38, 2)"},         // no width declared: it holds what the source holds
        {"decimal", 4, "DECIMAL(38, 4)"},
        {"money", 2, "DECIMAL(18, 2)"},
        {"DECIMAL(38,2)", 2, "DECIMAL(38, 2)"},
        {"DECIMAL(38,2)", 3, nullptr},
        {"NUMERIC(40,2)", 2, nullptr},
        {"NUMERIC(40,2)", 0, "DECIMAL(38, 0)"}, // fewer decimals, as the refusal suggests
    };
    // The width is the declared integer digits plus the chosen decimals, raised to 18 if smaller.
    // DECIMAL(30,2) with 5 decimals has 28 integer digits, so 28 + 5 = 33. DECIMAL(38,2) with 3
    // needs 36 + 3 = 39, one past the limit, and is refused.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.sourceType) + " " + std::to_string(c.decimals));
        OdbcSourceColumn column = OdbcSourceColumn::fromCatalog("Amount", c.sourceType);
        // A failed ASSERT leaves the whole test, so the remaining cases do not run. The width
        // rules below mean something only for a decimal key.
        ASSERT_EQ(column.typeKey, "decimal");
        // fromCatalog has already set decimals from the source type; this overwrites them the way
        // a user's choice would.
        column.decimals = c.decimals;
        if (c.duckType) {
            EXPECT_EQ(odbcColumnDuckDbType(column), c.duckType);
            continue;
        }
        try {
            odbcColumnDuckDbType(column);
            // Reached only when the call returns normally; without it a missing refusal would pass
            // unnoticed.
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error &error) {
            // Only the start of the message is fixed: the column name and the source type spelled
            // as declared.
            EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("Column \"Amount\" is " + QString(c.sourceType)))
                << error.what();
        }
    }
    OdbcSourceColumn text = OdbcSourceColumn::fromCatalog("Amount", "NUMERIC(40,2)");
    // As a decimal with 2 places this column needs 38 + 2 = 40 digits and is refused above.
    // Changing the key alone lifts the limit.
    text.typeKey = "varchar";
    EXPECT_EQ(odbcColumnDuckDbType(text), "VARCHAR") << "String keeps the text of any width";
}

TEST(OdbcCatalogHelpersTest, NamesCountsAndTheMappedSelect) {
    // Characters that do not fit a name become underscores, with a run giving just one and none
    // left at the end. A leading digit gets the prefix t_ for tables or c_ for columns, and a
    // table name with nothing left becomes odbc_import.
    EXPECT_EQ(sanitizeDestinationTableName("Sales$"), "Sales");
    EXPECT_EQ(sanitizeDestinationTableName("2019 Sales"), "t_2019_Sales");
    EXPECT_EQ(sanitizeDestinationTableName("Order--Details"), "Order_Details");
    EXPECT_EQ(sanitizeDestinationTableName("$"), "odbc_import");
    EXPECT_EQ(sanitizeDestinationTableName("  "), "odbc_import");
    EXPECT_EQ(sanitizeDestinationColumnName("Order Date"), "Order_Date");
    EXPECT_EQ(sanitizeDestinationColumnName("2019"), "c_2019");
    EXPECT_EQ(quoteOdbcTableName("a]b"), "[a]]b]");
    // A name already in brackets is not quoted again.
    EXPECT_EQ(quoteOdbcTableName("[x]"), "[x]");
    EXPECT_EQ(formatRowCount(999), "999");
    // Thousands are rounded to whole numbers, so 1500 shows as 2 K, while millions keep one
    // decimal.
    EXPECT_EQ(formatRowCount(1500), "2 K");
    EXPECT_EQ(formatRowCount(2345678), "2.3 M");
    EXPECT_EQ(formatRowCount(std::nullopt), QString::fromUtf8("—"));

    QList<OdbcSourceColumn> columns{OdbcSourceColumn::fromCatalog("ID", "int"),
                                    OdbcSourceColumn::fromCatalog("Order Date", "date"),
                                    OdbcSourceColumn::fromCatalog("Notes", "varchar")};
    columns[0].destinationName = "id";
    columns[1].destinationName = "Order_Date";
    columns[2].destinationName = "IGNORE";
    // "ID" to "id" differs only in letter case and gets no alias; "Order Date" does. The column
    // set to IGNORE is left out.
    EXPECT_EQ(buildMappedSelectSql(columns, "Orders"), "SELECT [ID], [Order Date] AS \"Order_Date\" FROM [Orders]");
    // Each column is now excluded in a different way: a skipped type key, the unmapped label, and
    // the IGNORE set earlier. With nothing left to select the builder throws instead of writing an
    // empty list.
    columns[0].typeKey = "skipped";
    columns[1].destinationName = QString::fromUtf8("— Unmapped —");
    EXPECT_EQ(failureOf([&] { buildMappedSelectSql(columns, "Orders"); }),
              "No columns to import for table \"Orders\" (all set to Ignore).");
}

TEST(OdbcCatalogHelpersTest, CatalogResultsOfDifferentShapes) {
    OdbcResult standard;
    standard.columns = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME"};
    // The second row's type name, "dbo", is no SQL type, so its code 93 decides and gives
    // TIMESTAMP. The third row has a blank column name and is dropped, which leaves two.
    standard.rows = {
        {std::monostate(), std::monostate(), QString("t"), QString("Amount"), qint64(3), QString("decimal(10,2)")},
        {std::monostate(), std::monostate(), QString("t"), QString("When"), qint64(93), QString("dbo")},
        {std::monostate(), std::monostate(), QString("t"), QString(" "), qint64(4), QString("int")}};
    const QList<OdbcSourceColumn> parsed = parseCatalogColumns(standard);
    // Must be an ASSERT, because the lines below index into the list.
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[0].typeKey, "decimal");
    EXPECT_EQ(parsed[0].decimals, 2);
    EXPECT_EQ(parsed[1].sourceType, "TIMESTAMP");

    OdbcResult anonymous;
    // None of these headers is known, so cells are read by position: the name from the fourth, the
    // type code from the fifth. The empty type name makes code 4 decide.
    anonymous.columns = {"a", "b", "c", "d", "e", "f"};
    anonymous.rows = {{QString(), QString(), QString(), QString("Qty"), qint64(4), QString()}};
    // value(0) returns a default column for an empty list, so a parser that finds nothing fails
    // the comparison instead of reading out of bounds.
    EXPECT_EQ(parseCatalogColumns(anonymous).value(0).sourceType, "INTEGER");

    OdbcResult single;
    single.columns = {"whatever"};
    single.rows = {{QString("Only")}};
    EXPECT_EQ(parseCatalogColumns(single).value(0).typeKey, "varchar");

    OdbcResult tables;
    tables.columns = {"TABLE_CAT", "TABLE_SCHEM", "x"};
    // Without a TABLE_NAME header the name is taken from the third cell. The second row is too
    // short to have one and is passed over.
    tables.rows = {{QString(), QString(), QString("T1")}, {QString()}};
    EXPECT_EQ(parseCatalogTableNames(tables), QStringList{"T1"});
}

// Each staged cell kind against each column type, as the engine converts it.
TEST(OdbcStagedConversionTest, CellsConvertAsAnImportExpects) {
    Database database;
    // Declared after the database it uses, so it is destroyed first.
    Connection connection(database);
    // Text that does not convert gives null and raises no error. Commas are accepted only as
    // thousands separators, and a value too wide for its type is null as well: DECIMAL(18, 3) has
    // room for 15 integer digits, and 1000000000000000 has 16.
    const struct {
        const char *value; // SQL for the staged value
        // The kind changes the result for similar values: the text '1.7' is no INTEGER and gives
        // null, while the real -1.7 is cut to -1.
        OdbcValueKind kind;
        const char *type;
        const char *expected; // text of the converted value, "NULL" for null
    } cases[] = {
        {"'1,234.5'", OdbcValueKind::text, "DECIMAL(18, 2)", "1234.50"},
        {"' 7 '", OdbcValueKind::text, "DECIMAL", "7.000"},
        {"'x'", OdbcValueKind::text, "DECIMAL(18, 2)", "NULL"},
        // A decimal comma is no thousands separator: no number rather than 15, 65 or 1.23456.
        {"'1,5'", OdbcValueKind::text, "DECIMAL(18, 2)", "NULL"},
        {"'0,65'", OdbcValueKind::text, "DOUBLE", "NULL"},
        {"' 1.234,56 '", OdbcValueKind::text, "DECIMAL(18, 5)", "NULL"},
        {"'1,2'", OdbcValueKind::text, "BIGINT", "NULL"},
        {"1.23456789123::DOUBLE", OdbcValueKind::real, "DECIMAL(18, 12)", "1.234567891230"},
        // A bare DECIMAL or NUMERIC is the engine's (18, 3), rounded there; DECIMAL(p) has no places.
        {"0.1256::DOUBLE", OdbcValueKind::real, "NUMERIC", "0.126"},
        {"'0.0015'", OdbcValueKind::text, "DECIMAL", "0.002"},
        {"'2.5'", OdbcValueKind::text, "DECIMAL(10)", "3"},
        {"' 999999999999999.999 '", OdbcValueKind::text, "DECIMAL(18, 3)", "999999999999999.999"},
        {"'1000000000000000.000'", OdbcValueKind::text, "DECIMAL(18, 3)", "NULL"},
        {"'-2.5e1'", OdbcValueKind::text, "DECIMAL(18, 2)", "-25.00"},
        {"'1.7'", OdbcValueKind::text, "INTEGER", "NULL"},
        {"'-1,234'", OdbcValueKind::text, "BIGINT", "-1234"},
        {"-1.7::DOUBLE", OdbcValueKind::real, "INTEGER", "-1"},
        {"'yes'", OdbcValueKind::text, "BOOLEAN", "true"},
        {"'Y'", OdbcValueKind::text, "BOOLEAN", "NULL"},
        {"0::BIGINT", OdbcValueKind::integer, "BOOLEAN", "false"},
        {"'not a date'", OdbcValueKind::text, "DATE", "NULL"},
        {"'2024-02-03'", OdbcValueKind::text, "DATE", "2024-02-03"},
        {"'3.5e1'", OdbcValueKind::text, "DOUBLE", "35.0"},
        {"5::BIGINT", OdbcValueKind::integer, "VARCHAR", "5"},
        {"'\\x01'::BLOB", OdbcValueKind::binary, "BLOB", "\\x01"},
    };
    for (const auto &c : cases) {
        // The inner SELECT supplies the column "v" that the generated expression refers to. The
        // outer cast turns each result into text, so one comparison serves all types.
        const QString sql = "SELECT CAST(" + odbcStagedColumnSql("v", c.kind, c.type) + " AS VARCHAR) FROM (SELECT " +
                            c.value + " AS v)";
        Result result = connection.query(sql);
        const QString got = result.isNull(0, 0) ? QString("NULL") : result.text(0, 0);
        EXPECT_EQ(got, c.expected) << c.value << " as " << c.type;
    }
}

// The same config is carried from step to step, so the limit of 100 stays in force until it is set
// to 0 near the end.
TEST(OdbcReplaySqlTest, TopOnlyForDriversThatTakeIt) {
    OdbcImportConfig config;
    config.driverName = "ODBC Driver 17 for SQL Server";
    config.sourceSql = " SELECT [a] FROM [t] ";
    EXPECT_EQ(odbcReplaySql(config), "SELECT [a] FROM [t]");
    config.rowLimit = 100;
    EXPECT_EQ(odbcReplaySql(config), "SELECT TOP 100 [a] FROM [t]");
    // The keyword is found in any letter case and with a line break after it; both are replaced by
    // "SELECT TOP 100 ".
    config.sourceSql = "select\n[a] from t";
    EXPECT_EQ(odbcReplaySql(config), "SELECT TOP 100 [a] from t");
    // A statement that already has a TOP is left alone, so replaying it does not add a second one.
    config.sourceSql = "SELECT TOP 100 [a] FROM t";
    EXPECT_EQ(odbcReplaySql(config), "SELECT TOP 100 [a] FROM t");
    // The statement does not begin with SELECT, so no TOP is inserted, even though the limit is
    // still set.
    config.sourceSql = "WITH x AS (SELECT 1) SELECT * FROM x";
    EXPECT_EQ(odbcReplaySql(config), config.sourceSql);
    config.sourceSql = "SELECT [a] FROM [t]";
    config.driverName = "SQLite3";
    EXPECT_EQ(odbcReplaySql(config), "SELECT [a] FROM [t]") << "the limit is ours for a driver without TOP";
    // Zero means no limit, even for a driver that takes TOP.
    config.rowLimit = 0;
    config.driverName = "SQL Server";
    EXPECT_EQ(odbcReplaySql(config), "SELECT [a] FROM [t]");
}

TEST(OdbcDriverKindTest, NamesDecideKindsAndFlags) {
    // A name can match more than one kind, so the order of the checks matters: "Oracle Access
    // Bridge" has to come out as oracle.
    const std::pair<const char *, OdbcDriverKind> cases[] = {
        {"SQL Server", OdbcDriverKind::sqlServer},
        {"ODBC Driver 17 for SQL Server", OdbcDriverKind::sqlServer},
        {"MariaDB Unicode", OdbcDriverKind::mysql},
        {"Oracle Access Bridge", OdbcDriverKind::oracle},
        {"Microsoft Access Driver (*.mdb, *.accdb)", OdbcDriverKind::access},
        {"SQLite3", OdbcDriverKind::sqlite},
        {"PostgreSQL Unicode", OdbcDriverKind::postgresql},
        {"Something", OdbcDriverKind::generic},
    };
    for (const auto &[name, kind] : cases)
        EXPECT_EQ((WindowsOdbcDriver{name, std::nullopt}.kind()), kind) << name;
    // The Access flag is separate from the kind: this same name is of kind oracle above. The extra
    // parentheses keep the macro from splitting the braced values at their comma.
    EXPECT_TRUE((WindowsOdbcDriver{"Oracle Access Bridge", std::nullopt}.isAccessDriver()));
    // The DSN's own name is enough here, since its driver, "Other", says nothing about Excel.
    EXPECT_TRUE((WindowsOdbcDsn{"My Excel Data", "Other"}.requiresDatabaseFile()));
    EXPECT_TRUE((WindowsOdbcDriver{"MDBTools", std::nullopt}.isAccessDriver())) << "the Access driver of this platform";
    EXPECT_TRUE(odbcDriverTakesTop("Microsoft Access Driver (*.mdb)"));
    // Counting as an Access driver does not imply TOP: MDBTools passes the first check and fails
    // this one.
    EXPECT_FALSE(odbcDriverTakesTop("MDBTools"));
    EXPECT_FALSE(odbcDriverTakesTop("PostgreSQL Unicode"));
    const QList<WindowsOdbcDsn> dsns{{"A", "SQL Server"}, {"B", "SQLite3"}};
    const QList<WindowsOdbcDsn> sqlServer{{"A", "SQL Server"}};
    // Matching goes by kind and not by equal names, so the DSN on "SQL Server" is found for "ODBC
    // Driver 17 for SQL Server". Without a driver the list comes back whole.
    EXPECT_EQ(dsnsMatchingDriver(dsns, WindowsOdbcDriver{"ODBC Driver 17 for SQL Server", std::nullopt}), sqlServer);
    EXPECT_EQ(dsnsMatchingDriver(dsns, std::nullopt), dsns);
}

TEST(AccessTableListerTest, ReadsTheFileThroughMdbTablesWithAnArgumentList) {
    QTemporaryDir dir;
    const QString file = dir.filePath("it's.accdb");
    // The file only has to exist, so it stays empty; the temporary QFile closes it at the end of
    // the statement.
    QFile(file).open(QIODevice::WriteOnly);
    // A stand-in for mdb-tables that echoes the path it was given, so a quote in it shows it arrived whole.
    const QString program = dir.filePath("fake-mdb-tables");
    QFile script(program);
    script.open(QIODevice::WriteOnly);
    // The script exits with 3 unless its first argument is -1 and with 4 unless the second is an
    // existing file, so a wrongly built argument list yields no table names.
    script.write("#!/bin/sh\n[ \"$1\" = \"-1\" ] || exit 3\n[ -f \"$2\" ] || exit 4\n"
                 "printf 'MSysObjects\\norders\\n~tmp\\nCustomers\\nf_123\\nUSysRibbons\\nORDERS\\n'\n");
    // Closing writes out the buffered text and gives up the write handle; some systems refuse to
    // run a file still open for writing.
    script.close();
    // A newly created file is not executable, so the lister could not start it without this.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // System, temporary and f_123 names are dropped and the rest sorted. "ORDERS" repeats "orders"
    // in another letter case, and the first spelling is kept.
    EXPECT_EQ(listAccessTableNamesFromFile(file, program), (QStringList{"Customers", "orders"}));
    EXPECT_EQ(failureOf([&] { listAccessTableNamesFromFile(dir.filePath("missing.mdb"), program); }),
              ("Database file not found: " + dir.filePath("missing.mdb")).toStdString());
    EXPECT_EQ(filterAccessUserTables({"MSysACEs", "~x", "Sales", "INFORMATION_SCHEMA.T", ""}), QStringList{"Sales"});
    // The name is trimmed and the dollar sign added only if absent, so converting twice is
    // harmless.
    EXPECT_EQ(toOdbcExcelSheetName(" Sales "), "Sales$");
    EXPECT_EQ(toOdbcExcelSheetName("Sales$"), "Sales$");
    EXPECT_TRUE(isAccessInformationSchemaCatalogError("[-1811] ... Microsoft access DRIVER ..."));
    EXPECT_TRUE(isAccessMSysObjectsPermissionError("no read permission on 'MSysObjects'"));
    EXPECT_TRUE(isOfficeOdbcCatalogBlockedError("Operation is not supported for this type of object"));
    // A missing read permission alone is not enough: the error must concern MSysObjects, or a
    // refusal on an ordinary table would be mistaken for it.
    EXPECT_FALSE(isAccessMSysObjectsPermissionError("no read permission on Orders"));
}
