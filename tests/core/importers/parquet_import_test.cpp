/*
 * Checks the import of Parquet files into DuckDB tables, from the stored task text to the loaded
 * rows. The first tests compare pure text: how a task names its file, which SQL a list of column
 * types gives, and how type names map to each other. A further test runs the generated SQL on a
 * real file, to show that the casts read values as the text promises. The last ones put the whole
 * importer to work on a project's database. Each of these writes its own Parquet file with
 * DuckDB's COPY first.
 */
#include "importers/parquet/parquet_import_sql.h"

#include "../project/project_fixture.h"
#include "../sqlgen/sqlgen_fixtures.h"
#include "importers/parquet/parquet_importer.h"
#include "text/sql_text.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::ScriptHarness;

TEST(ParquetImportTaskEncoding, EncodesAndDecodesTrimmedPaths) {
    // Only the blanks around the path go. The path holds a bar itself, so decoding has to end the
    // marker at the first bar and leave later ones alone.
    EXPECT_EQ(encodeParquetImportTaskInputData("  C:\\d\\a|b.parquet "), "PARQUET|C:\\d\\a|b.parquet");
    EXPECT_EQ(decodeParquetImportTaskInputData("PARQUET|  C:\\d\\a|b.parquet "), "C:\\d\\a|b.parquet");
    // The marker counts only in capitals and at the very first character, and a path made of
    // blanks counts as no path.
    for (const char *none : {"PARQUET|   ", "parquet|a.parquet", " PARQUET|a.parquet", "", "a.parquet"})
        EXPECT_FALSE(isParquetImportTaskInputData(none)) << none;
}

TEST(ParquetImportSql, Statements) {
    // Each kind of quote is doubled inside its own kind: the double quote in the table name, the
    // apostrophe in the path. Backslashes in the path become slashes.
    const QString selectAll =
        "CREATE OR REPLACE TABLE main.\"a\"\"b\" AS SELECT * FROM read_parquet('C:/it''s/f.parquet')";
    EXPECT_EQ(buildCreateOrReplaceTableFromParquetSql({}, "C:\\it's\\f.parquet", "a\"b"), selectAll);
    // Specs that all say keep, in whatever case, give the same plain SELECT * as no specs at all.
    EXPECT_EQ(buildCreateOrReplaceTableFromParquetSql({{"a", "keep"}, {"b", "Keep"}}, "C:\\it's\\f.parquet", "a\"b"),
              selectAll);
    // One ignored column is enough to turn the star into a column list, which names the kept
    // columns and leaves the ignored one out.
    EXPECT_EQ(buildCreateOrReplaceTableFromParquetSql({{"a", "keep"}, {"b", "ignore"}}, "f.parquet", "t"),
              "CREATE OR REPLACE TABLE main.\"t\" AS\nSELECT\n  \"a\" AS \"a\"\nFROM read_parquet('f.parquet')");
    EXPECT_EQ(buildCreateOrReplaceTableFromParquetSql({{"n\"m", "string"}, {"s", "string"}}, "f", "t"),
              "CREATE OR REPLACE TABLE main.\"t\" AS\nSELECT\n"
              "  CAST(\"n\"\"m\" AS VARCHAR) AS \"n\"\"m\",\n"
              "  CAST(\"s\" AS VARCHAR) AS \"s\"\nFROM read_parquet('f')");
    EXPECT_EQ(buildDescribeParquetSql("C:\\f.parquet"), "DESCRIBE SELECT * FROM read_parquet('C:/f.parquet')");
    EXPECT_EQ(buildParquetPreviewSql("f"), "SELECT * FROM read_parquet('f') LIMIT 100");
    try {
        // The throw skips the ADD_FAILURE below, so that line is reached only when a statement was
        // built. The capitals show that the key is matched without regard to case.
        buildCreateOrReplaceTableFromParquetSql({{"a", "IGNORE"}}, "f", "t");
        ADD_FAILURE() << "all columns ignored";
    } catch (const std::invalid_argument &error) {
        EXPECT_STREQ(error.what(), "Parquet import has no columns to import (all columns are Ignore).");
    }
}

TEST(ParquetImportSql, ColumnCasts) {
    struct Case {
        ParquetColumnImportSpec spec;
        const char *contains;
        // Text that must not occur in the expression. It can't be left empty, since an empty text
        // is found in every string and the case would fail.
        const char *lacks;
    };
    // A spec is filled by position: column, type key, date format id, datetime format id,
    // decimals, and a flag that picks DECIMAL(18, d) over DECIMAL(38, d). Decimals are held
    // between 0 and 8, so 12 gives 8 and -3 gives 0; without a number they are 2.
    const Case cases[] = {
        // A number never goes through a double (only a text in exponent form does).
        {{"c", "numeric", {}, {}, 12}, "DECIMAL(38, 8)", "TRY_CAST(\"c\" AS DOUBLE)"},
        {{"c", "numeric", {}, {}, -3}, "DECIMAL(38, 0)", "TRY_CAST(\"c\" AS DOUBLE)"},
        {{"c", "numeric"}, "DECIMAL(38, 2)", "TRY_CAST(\"c\" AS DOUBLE)"},
        {{"c", "numeric", {}, {}, 2, true}, "DECIMAL(18, 2)", "DECIMAL(38"},
        {{"a%3", "numeric"}, "TRY_CAST(\"a%3\" AS DECIMAL(38, 2))", "\"aDECIMAL"}, // the name as it is
        {{"c", "date", QString("unknownId")}, "'%m/%d/%Y'", "%H"},                 // general date recognition
        {{"c", "date", QString("eu_dmy_dash")}, "'%d-%m-%Y'", "%m/%d/%Y"},
        {{"c", "datetime"}, "'%Y-%m-%d %H:%M:%S'", "%m/%d/%Y"}, // isoDateTime without an id
        {{"c", "datetime", {}, QString("us_mdy_datetime")}, "'%m/%d/%Y %H:%M:%S'", "%Y-%m-%d %H"},
        {{"c", "whatever"}, "\"c\"", "CAST"},
    };
    for (const Case &c : cases) {
        const QString expression = parquetColumnCastExpr(c.spec);
        EXPECT_TRUE(expression.contains(c.contains) && !expression.contains(c.lacks)) << expression.toStdString();
    }
}

TEST(ParquetImportSql, TypeMaps) {
    struct Case {
        const char *duckDbType;
        const char *key;
        std::optional<int> decimals;
    };
    // The scale of a DECIMAL is read despite blanks and small letters, and is capped at 8, so a
    // scale of 12 gives 8. Whole numbers get 0 decimals and floating ones 2.
    const Case cases[] = {
        {"DECIMAL(10,3)", "numeric", 3},
        {"decimal( 38 , 12 )", "numeric", 8},
        {"BIGINT", "numeric", 0},
        {"DOUBLE", "numeric", 2},
        {"FLOAT", "numeric", 2},
        {"REAL", "numeric", 2},
        {"INTERVAL", "numeric", {}},
        {"TIMESTAMP WITH TIME ZONE", "datetime", {}},
        {"DATE", "date", {}},
        {"TIME", "keep", {}},
        {"VARCHAR", "keep", {}},
        {"BOOLEAN", "keep", {}},
        {"", "keep", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parquetTypeKeyFromDuckDbType(c.duckDbType), c.key) << c.duckDbType;
        EXPECT_EQ(parquetDecimalsFromDuckDbType(c.duckDbType), c.decimals) << c.duckDbType;
    }
    // These names are matched with their case: "Character" is a string, while "character" is
    // unknown and falls back to keep.
    const std::pair<const char *, const char *> fromField[] = {
        {"Numeric", "numeric"},  {"Date", "date"},    {"DateTime", "datetime"},
        {"Ignore", "ignore"},    {"As file", "keep"}, {"ASCII", "string"},
        {"Character", "string"}, {"Logical", "keep"}, {"character", "keep"},
    };
    for (const auto &[type, key] : fromField)
        EXPECT_EQ(parquetTypeKeyFromAclType(type), key) << type;
    // In this direction the case of the key does not matter, and an unknown key gives Keep.
    const std::pair<const char *, const char *> toField[] = {
        {"NUMERIC", "Numeric"}, {"datetime", "Datetime"}, {"string", "Character"}, {"keep", "Keep"}, {"x", "Keep"},
    };
    for (const auto &[key, type] : toField)
        EXPECT_EQ(aclTypeFromParquetTypeKey(key), type) << key;
}

TEST(ParquetImportSql, StatementsLoadAFile) {
    ScriptHarness harness;
    // The apostrophe in the file name makes the quoting of the path count when the statement is
    // really run.
    const QString path = harness.dir.filePath("it's.parquet");
    harness.run("COPY (SELECT * FROM (VALUES (1, '2024-03-15', 45366, '12.345', DATE '2024-01-02', true), "
                "(2, 'junk', 0, 'x', NULL, false)) v(id, day_text, serial, amount, day, flag)) TO " +
                QString("'%1' (FORMAT parquet)").arg(QString(path).replace("'", "''")));
    // Text dates, Excel serial numbers and typed dates all read as dates; what does not read is NULL.
    harness.run(buildCreateOrReplaceTableFromParquetSql({{"id", "keep"},
                                                         {"day_text", "date"},
                                                         {"serial", "date"},
                                                         {"amount", "numeric", {}, {}, 1},
                                                         {"day", "datetime"},
                                                         {"flag", "ignore"}},
                                                        path, "P"));
    EXPECT_EQ(harness.columns("P"), QStringList({"id", "day_text", "serial", "amount", "day"}));
    // Serial 45366 is the day 2024-03-15, and serial 0 reads as no date. 12.345 with one decimal
    // is stored as 12.3, and a plain date read as a datetime gets midnight.
    EXPECT_EQ(harness.rows("SELECT * FROM P ORDER BY id"),
              QStringList({"1|2024-03-15|2024-03-15|12.3|2024-01-02 00:00:00", "2|NULL|NULL|NULL|NULL"}));
    // ALL is a reserved word in SQL, so this table can be created and read only with its name
    // quoted. Without specs the flag column comes along too, making six.
    harness.run(buildCreateOrReplaceTableFromParquetSql({}, path, "all"));
    EXPECT_EQ(harness.columns("\"all\"").size(), 6);
}

using ParquetImportTest = kto::testing::ProjectFixture;

// A Numeric column is stored in DECIMAL(18, d) when every number fits, and in DECIMAL(38, d) when one needs
// more digits, that number kept; a value that is empty in the file stays empty in either width.
TEST_F(ParquetImportTest, ANumericColumnIsWideOnlyWhenANumberNeedsMoreThanEighteenDigits) {
    struct Case {
        const char *values; // the file's amount column
        const char *type;
        const char *stored;
    };
    // With two decimals, DECIMAL(18,2) has room for 16 digits before the point, and 1e20 needs 21.
    // In the last case the numbers are texts: the large one still widens the column, while 'x'
    // becomes NULL.
    const Case cases[] = {
        {"(1, 5.25::DOUBLE), (2, -7), (3, NULL)", "DECIMAL(18,2)", "5.25|-7.00|NULL"},
        {"(1, 1e20::DOUBLE), (2, 5), (3, NULL)", "DECIMAL(38,2)", "100000000000000000000.00|5.00|NULL"},
        {"(1, 'x'), (2, '12.5'), (3, '100000000000000000000')", "DECIMAL(38,2)", "NULL|12.50|100000000000000000000.00"},
    };
    ImportColumnModel columns({"id", "amount"});
    columns.setType(0, "keep");
    columns.setType(1, "numeric");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.values);
        const QString file = dir.filePath("sales.parquet");
        // Both values go in through one arg call, which fills the places in a single pass, so a
        // percent sign in either is not taken for a place. Every round writes the same file and
        // imports into the same table, so the import has to replace what the round before left.
        manager.execute(QStringLiteral("COPY (SELECT * FROM (VALUES %1) v(id, amount)) TO %2 (FORMAT parquet)")
                            .arg(c.values, duckDbSqlStringLiteral(file)));
        const ImportOutcome outcome =
            ParquetImporter().import(manager, {.kind = "PARQUET",
                                               .tableName = "Sales",
                                               .configuration = encodeParquetImportTaskInputData(file),
                                               .columns = columns});
        // Rows are counted even where the amount could not be read, and no note is given for them.
        EXPECT_EQ(outcome.rowCount, 3);
        EXPECT_EQ(outcome.note, "");
        EXPECT_EQ(scalar("SELECT column_type FROM (DESCRIBE Sales) WHERE column_name = 'amount'").toString(), c.type);
        // string_agg passes over NULL, so coalesce writes it out as a word to keep an empty amount
        // visible in its place.
        EXPECT_EQ(scalar("SELECT string_agg(coalesce(amount::VARCHAR, 'NULL'), '|' ORDER BY id) FROM Sales").toString(),
                  c.stored);
    }
}

// The importer reads the footer on the project's connection before the load: a damaged one is refused in words,
// and the project's connection goes on reading.
TEST_F(ParquetImportTest, AFileWithADamagedFooterIsRefusedInWords) {
    const QString file = dir.filePath("sales.parquet");
    manager.execute(QStringLiteral("COPY (SELECT range AS id FROM range(10)) TO %1 (FORMAT parquet)")
                        .arg(duckDbSqlStringLiteral(file)));
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    QByteArray bytes = damaged.readAll();
    // A Parquet file ends with the length of its footer and the letters PAR1, 8 bytes together.
    // Overwriting 32 bytes from 40 before the end leaves those 8 whole, so the file still looks
    // like Parquet and fails only when its metadata is read.
    bytes.replace(bytes.size() - 40, 32, QByteArray(32, '\x7f'));
    // Reading left the position at the end of the file; without going back, the bytes would be
    // appended after the good footer.
    damaged.seek(0);
    damaged.write(bytes);
    damaged.close();
    // Gives the message of the failure, or an empty text if the import went through, which then
    // fails the comparison below.
    const std::string failure = [&] {
        try {
            ParquetImporter().import(manager, {.kind = "PARQUET",
                                               .tableName = "Sales",
                                               .configuration = encodeParquetImportTaskInputData(file),
                                               .columns = ImportColumnModel({"id"})});
        } catch (const std::runtime_error &error) {
            return std::string(error.what());
        }
        return std::string();
    }();
    EXPECT_TRUE(QString::fromStdString(failure).startsWith(
        "The Parquet file \"" + file +
        "\" cannot be read: its metadata (the footer at its end, which names its "
        "columns) is damaged, or it is no Parquet file. Nothing was imported."))
        << failure;
    // Asking the catalog works whether or not the table exists, where a SELECT from Sales would
    // itself fail.
    EXPECT_EQ(scalar("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'Sales'").toLongLong(), 0);
    EXPECT_EQ(scalar("SELECT 1 + 1").toLongLong(), 2);
}

} // namespace
} // namespace kto
