#include "../../project/project_fixture.h"
#include "odbc_test_driver.h"

#include "importers/importer_registry.h"
#include "importers/odbc/odbc_catalog_helpers.h"
#include "importers/odbc/odbc_command_replay.h"
#include "importers/odbc/odbc_discovery.h"
#include "importers/odbc/odbc_table_loader.h"
#include "importers/import_kto_commands.h"
#include "commands/kto_application_command_runner.h"
#include "platform/user_folders.h"
#include "project/table_metadata_registry.h"
#include "platform/credential_redaction.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secrets_repository.h"
#include "support/test_paths.h"
#include "support/failure_of.h"
#include "support/recording_notices.h"
#include "runner/flow_runner.h"

#include <QElapsedTimer>
#include <thread>

using namespace kto;
using kto::testing::OdbcSqliteSetup;

namespace {

using test::failureOf;

class OdbcImportTest : public kto::testing::ProjectFixture {
protected:
    OdbcSqliteSetup *setup = nullptr;
    std::unique_ptr<OdbcConnection> source;

    void SetUp() override {
        KTO_REQUIRE_SQLITE_ODBC();
        ProjectFixture::SetUp();
        setup = &OdbcSqliteSetup::shared();
        source = setup->connect();
        run("CREATE TABLE orders (id INTEGER, name TEXT, amount REAL, placed DATE, code VARCHAR(3), paid BIT)");
        run("INSERT INTO orders VALUES (1, 'Alpha', 10.5, '2024-01-02', 'AB', 1)");
        run("INSERT INTO orders VALUES (2, NULL, NULL, 'not a date', 'far longer than three', 0)");
        run("INSERT INTO orders VALUES (3, 'Gamma ''q''', 1234.567, '2024-03-04', 'C', NULL)");
    }

    void run(const QString &sql) { source->execute(sql); }

    OdbcImportConfig dsnConfig(const QString &table, const QString &sql) {
        OdbcImportConfig config;
        config.connectionMode = "dsn";
        config.driverName = "SQLite3";
        config.dsnName = "SourceDsn";
        config.dsnDriver = "SQLite3";
        config.sourceTable = "orders";
        config.tableName = table;
        config.sourceSql = sql;
        return config;
    }

    QString rows(const QString &sql) {
        QStringList out;
        for (const ResultRow &row : manager.query(sql)) {
            QStringList values;
            for (const QVariant &value : row.values())
                values.append(value.isNull() ? QStringLiteral("NULL") : value.toString());
            out.append(values.join('|'));
        }
        return out.join('\n');
    }
    bool tableExists(const QString &name) {
        return scalar("SELECT count(*) FROM information_schema.tables WHERE table_name = ?", {name}).toInt() > 0;
    }
};

} // namespace

TEST_F(OdbcImportTest, DiscoveryListsDriversAndPrefersTheUsersDsn) {
    const QList<WindowsOdbcDriver> drivers = listWindowsOdbcDrivers();
    ASSERT_EQ(drivers.size(), 3);
    EXPECT_EQ(drivers[0].name, "MDBTools");
    EXPECT_EQ(drivers[1].name, "SQLite3");
    EXPECT_EQ(drivers[1].version, QString("03.00"));
    EXPECT_EQ(drivers[2].name, "Zeta Test Driver");
    EXPECT_EQ(drivers[2].version, std::nullopt);
    const QList<WindowsOdbcDsn> dsns = listWindowsOdbcDsns();
    EXPECT_EQ(dsns,
              (QList<WindowsOdbcDsn>{{"Shared", "SQLite3"}, {"SourceDsn", "SQLite3"}, {"SystemOnly", "SQLite3"}}));
    EXPECT_TRUE(isListedOdbcDriver("SQLite3"));
    EXPECT_FALSE(isListedOdbcDriver(OdbcSqliteSetup::driverFile()));
}

TEST_F(OdbcImportTest, LoaderTypesColumnsAndRecordsTheCommandWithoutAPassword) {
    OdbcImportConfig config =
        dsnConfig("Orders", "SELECT id, name, amount AS \"Amount\", placed, code, paid FROM orders");
    config.passwordTemplate = "{{SECRET.Db.Password}}";
    OdbcLoadOptions options;
    options.columnTypes = {{"id", "INTEGER"}, {"amount", "DECIMAL(18, 2)"}, {"placed", "DATE"}, {"paid", "BOOLEAN"}};
    QList<qint64> progress;
    options.onProgress = [&progress](qint64 n) { progress.append(n); };
    options.blockRows = 2;
    const OdbcImportResult result =
        importOdbcQueryToDuckDb(manager, *source, config.sourceSql, "Orders", config, options);
    EXPECT_EQ(result.rowCount(), 3);
    EXPECT_EQ(result.tableName(), "Orders");
    EXPECT_EQ(progress, (QList<qint64>{2, 3}));
    EXPECT_EQ(rows("SELECT id, name, CAST(\"Amount\" AS VARCHAR), placed, code, paid FROM main.\"Orders\" ORDER BY id"),
              "1|Alpha|10.50|2024-01-02|AB|true\n2|NULL|NULL|NULL|far longer than three|false\n"
              "3|Gamma 'q'|1234.57|2024-03-04|C|NULL")
        << "a value longer than its declared width is read whole";
    EXPECT_EQ(
        rows("SELECT data_type FROM information_schema.columns WHERE table_name = 'Orders' ORDER BY ordinal_position"),
        "INTEGER\nVARCHAR\nDECIMAL(18,2)\nDATE\nVARCHAR\nBOOLEAN");
    const std::optional<TableCreationMetadata> metadata = TableMetadataRegistry::load(manager, "Orders");
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->createdSource, "odbc_import");
    EXPECT_TRUE(metadata->creationSql.startsWith(
        "-- ODBC Import Wizard - app-interpreted command\nIMPORT ODBC INTO \"Orders\""));
    EXPECT_TRUE(metadata->creationSql.contains("{{SECRET.Db.Password}}"));
    EXPECT_EQ(
        scalar("SELECT count(*) FROM kto_meta.command_log WHERE source = 'odbc_import' AND rows_affected = 3").toInt(),
        1);
    EXPECT_EQ(scalar("SELECT count(*) FROM information_schema.tables WHERE table_name LIKE 'kto_odbc_stage_%'").toInt(),
              0);
}

TEST_F(OdbcImportTest, EmptyResultsRowLimitsAndReplacing) {
    const OdbcImportConfig config = dsnConfig("T", "x");
    importOdbcQueryToDuckDb(manager, *source, "SELECT id, name FROM orders WHERE id > 99", "Empty", config);
    EXPECT_EQ(rows("SELECT column_name FROM information_schema.columns WHERE table_name = 'Empty'"), "id\nname");
    EXPECT_EQ(scalar("SELECT count(*) FROM main.\"Empty\"").toInt(), 0);

    OdbcLoadOptions limited;
    limited.maxRows = 2;
    EXPECT_EQ(importOdbcQueryToDuckDb(manager, *source, "SELECT id FROM orders", "Limited", config, limited).rowCount(),
              2);
    EXPECT_EQ(scalar("SELECT count(*) FROM main.\"Limited\"").toInt(), 2);

    OdbcLoadOptions keep;
    keep.replaceExisting = false;
    EXPECT_EQ(
        failureOf([&] { importOdbcQueryToDuckDb(manager, *source, "SELECT id FROM orders", "limited", config, keep); }),
        "A table named \"limited\" already exists in the project. Turn on \"Replace existing data\" to overwrite it.");
    EXPECT_EQ(scalar("SELECT count(*) FROM main.\"Limited\"").toInt(), 2)
        << "the refused import leaves the table as it was";
    EXPECT_EQ(importOdbcQueryToDuckDb(manager, *source, "SELECT id FROM orders", "Limited", config).rowCount(), 3);
    EXPECT_EQ(scalar("SELECT count(*) FROM main.\"Limited\"").toInt(), 3);
}

TEST_F(OdbcImportTest, CancelAndFailuresLeaveNoHalfTable) {
    run("CREATE TABLE big (n INTEGER)");
    run("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 5000) INSERT INTO big SELECT n FROM "
        "c");
    const OdbcImportConfig config = dsnConfig("Big", "SELECT n FROM big");
    importOdbcQueryToDuckDb(manager, *source, "SELECT id FROM orders", "Big", config);
    std::atomic<bool> cancel{false};
    OdbcLoadOptions options;
    options.blockRows = 100;
    options.cancelled = &cancel;
    options.onProgress = [&cancel](qint64 n) {
        if (n >= 1000)
            cancel = true;
    };
    EXPECT_EQ(
        failureOf([&] { importOdbcQueryToDuckDb(manager, *source, "SELECT n FROM big", "Big", config, options); }),
        "Query cancelled by user.");
    EXPECT_EQ(scalar("SELECT count(*) FROM main.\"Big\"").toInt(), 3) << "the earlier table stays whole";

    OdbcLoadOptions typed;
    typed.columnTypes = {{"n", "DECIMAL(2, 0)"}};
    EXPECT_NE(
        failureOf([&] { importOdbcQueryToDuckDb(manager, *source, "SELECT n FROM big", "Other", config, typed); }),
        "no failure");
    EXPECT_FALSE(tableExists("Other"));
    run("CREATE TABLE wide (n INTEGER)");
    run("INSERT INTO wide VALUES (1), (3000000000)");
    OdbcLoadOptions narrow; // integers land straight in their column: one too large fails the whole load
    narrow.columnTypes = {{"n", "INTEGER"}};
    EXPECT_NE(
        failureOf([&] { importOdbcQueryToDuckDb(manager, *source, "SELECT n FROM wide", "Other", config, narrow); }),
        "no failure");
    EXPECT_FALSE(tableExists("Other"));
    EXPECT_NE(failureOf([&] { importOdbcQueryToDuckDb(manager, *source, "SELECT nope FROM big", "Other", config); }),
              "no failure");
    EXPECT_FALSE(tableExists("Other"));
    EXPECT_EQ(scalar("SELECT count(*) FROM information_schema.tables WHERE table_name LIKE 'kto_odbc_stage_%'").toInt(),
              0);
}

// Cancel while the driver still works out the query's first row, a call that would not return for minutes: the load
// stops there at once, and the earlier table stays.
TEST_F(OdbcImportTest, ACancelWhileTheDriverWorksOnTheQueryStopsItThere) {
    const OdbcImportConfig config = dsnConfig("Slow", "SELECT id FROM orders");
    importOdbcQueryToDuckDb(manager, *source, "SELECT id FROM orders", "Slow", config);
    std::atomic<bool> cancel{false};
    OdbcLoadOptions options;
    options.cancelled = &cancel;
    options.progress = std::make_shared<ImportProgress>();
    std::thread canceller([&] {
        QElapsedTimer waited;
        waited.start();
        while (!options.progress->shown(std::nullopt) && waited.elapsed() < 60000)
            std::this_thread::yield();
        cancel = true;
    });
    QElapsedTimer timer;
    timer.start();
    const std::string failure = failureOf([&] {
        importOdbcQueryToDuckDb(manager, *source,
                                "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 4000000000) "
                                "SELECT max(n) AS n FROM c",
                                "Slow", config, options);
    });
    canceller.join();
    EXPECT_EQ(failure, "Query cancelled by user.");
    EXPECT_LT(timer.elapsed(), 60000) << "the query alone runs for many minutes";
    EXPECT_EQ(scalar("SELECT count(*) FROM main.\"Slow\"").toInt(), 3);
}

// The project's cancel (the wizard's Cancel) as each step of the load begins, the count of the values left empty
// too: the load is rolled back and the earlier table stays.
TEST_F(OdbcImportTest, TheProjectsCancelAtEachStepKeepsTheEarlierTable) {
    run("CREATE TABLE counted (n INTEGER, amount TEXT)");
    run("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 300000) INSERT INTO counted SELECT "
        "n, CASE WHEN n % 3 = 0 THEN 'x' ELSE n || '.5' END FROM c");
    const OdbcImportConfig config = dsnConfig("Counted", "SELECT n, amount FROM counted");
    importOdbcQueryToDuckDb(manager, *source, "SELECT id FROM orders", "Counted", config);
    for (const char *step : {kOdbcReadingStep, kOdbcCountingStep}) {
        SCOPED_TRACE(step);
        OdbcLoadOptions options;
        options.columnTypes = {{"amount", "DECIMAL(18, 2)"}};
        options.progress = std::make_shared<ImportProgress>();
        std::atomic<bool> ended{false};
        std::thread canceller([&] {
            while (!ended) {
                const auto at = options.progress->shown(std::nullopt);
                if (at && at->first == QLatin1String(step)) {
                    manager.cancelActiveOperation();
                    return;
                }
            }
        });
        const std::string failure = failureOf([&] {
            importOdbcQueryToDuckDb(manager, *source, "SELECT n, amount FROM counted", "Counted", config, options);
        });
        ended = true;
        canceller.join();
        EXPECT_EQ(failure, "Query cancelled by user.");
        EXPECT_EQ(scalar("SELECT count(*) FROM main.\"Counted\"").toInt(), 3);
    }
}

// A long load writes its rows to the table in steps while it reads; a failure or a cancel after some steps
// were written still leaves the earlier table whole and no record of the failed load.
TEST_F(OdbcImportTest, AFailureAfterRowsWereWrittenInStepsLeavesTheEarlierTable) {
    run("CREATE TABLE many (n INTEGER)");
    run("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 40000) INSERT INTO many SELECT n "
        "FROM c");
    const QString late = "SELECT CASE WHEN n = 39000 THEN 3000000000 ELSE n END AS n FROM many";
    const OdbcImportConfig config = dsnConfig("Many", late);
    ASSERT_EQ(importOdbcQueryToDuckDb(manager, *source, "SELECT id FROM orders", "Many",
                                      dsnConfig("Many", "SELECT id FROM orders"))
                  .rowCount(),
              3);
    std::atomic<bool> cancel{false};
    const struct {
        const char *name;
        QHash<QString, QString> types;
        bool cancelLate;
    } cases[] = {
        {"straight into an INTEGER column", {{"n", "INTEGER"}}, false},
        {"converted into a DECIMAL column", {{"n", "DECIMAL(9, 0)"}}, false},
        {"cancelled", {{"n", "BIGINT"}}, true},
    };
    for (const auto &c : cases) {
        OdbcLoadOptions options;
        options.columnTypes = c.types;
        options.blockRows = 1000;
        options.cancelled = &cancel;
        qint64 progress = 0;
        options.onProgress = [&](qint64 n) {
            progress = n;
            if (c.cancelLate && n >= 38000)
                cancel = true;
        };
        const std::string failure =
            failureOf([&] { importOdbcQueryToDuckDb(manager, *source, late, "Many", config, options); });
        cancel = false;
        EXPECT_NE(failure, "no failure") << c.name;
        EXPECT_GE(progress, 38000) << c.name << ": the failure came after rows were written";
        EXPECT_EQ(scalar("SELECT count(*) FROM main.\"Many\"").toInt(), 3) << c.name;
        EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.table_metadata WHERE table_name = 'Many' AND creation_sql "
                         "LIKE '%39000%'")
                      .toInt(),
                  0)
            << c.name;
    }
}

// A source value a typed column cannot read becomes an empty one, and the import counts it by column, as the
// other imports do: blanks and NULLs are no values to read, a number with a thousands separator reads.
TEST_F(OdbcImportTest, ValuesATypedColumnCannotReadAreCountedInTheWizardsResultAndAFlowsRun) {
    run("CREATE TABLE entries (id INTEGER, amount TEXT, placed TEXT, settled TEXT, note TEXT)");
    run("INSERT INTO entries VALUES (1, '12.50', '2024-01-02', 'yes', 'n/a'), (2, 'n/a', 'not a date', 'maybe', ''), "
        "(3, '  ', '', NULL, NULL), (4, '1,234', NULL, 'no', 'x'), (5, 'ten', '2024-13-45', '0', 'y')");
    OdbcImportConfig config = dsnConfig("Entries", "SELECT id, amount, placed, settled, note FROM entries");
    config.destinationColumns = {"id", "amount", "placed", "settled", "note"};
    config.columnTypes = {"INTEGER", "DECIMAL(18, 2)", "DATE", "BOOLEAN", "VARCHAR"};
    const QList<ImportUnreadColumn> expected{
        {"amount", "Decimal", 2}, {"placed", "Date", 2}, {"settled", "Boolean", 1}};

    // The wizard's load, read in blocks of two rows.
    OdbcLoadOptions options;
    options.columnTypes = config.columnDuckTypesByDestination();
    options.blockRows = 2;
    const OdbcImportResult loaded =
        importOdbcQueryToDuckDb(manager, *source, config.sourceSql, "Entries", config, options);
    ASSERT_EQ(loaded.tables.size(), 1);
    EXPECT_EQ(loaded.tables.first().unreadColumns, expected);
    EXPECT_EQ(loaded.unreadValues(), 5);
    EXPECT_EQ(rows("SELECT id, amount, placed, settled FROM main.\"Entries\" ORDER BY id"),
              "1|12.5|2024-01-02|true\n2|NULL|NULL|NULL\n3|NULL|NULL|NULL\n4|1234|NULL|false\n5|NULL|NULL|false");

    // A flow's script imports the same source and its run says what was left empty.
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s', 'Load entries', ?)",
                    {buildImportOdbcSqlCommand(config) + ";"});
    FlowRunRequest request;
    request.flow.tasks = {RaruzazizTask(
        {.id = "d", .type = "Do SCRIPT", .name = "Load", .icon = {}, .position = {}, .inputData = "Load entries"})};
    request.projectPath = path;
    request.flowId = "F";
    request.tracked = false;
    test::RecordingNotices notices;
    FlowRunHooks hooks;
    hooks.notices = &notices;
    runFlow(manager, request, hooks);
    EXPECT_EQ(notices.texts.join("\n").toStdString(),
              "The run went to its end, but not everything succeeded:\nIMPORT ODBC INTO \"Entries\": 2 values of "
              "column amount (Decimal); 2 values of column placed (Date); 1 value of column settled (Boolean) did not "
              "read as their type and were left empty.");
}

TEST_F(OdbcImportTest, ImportOdbcRunsThroughTheRegistryWithASavedSecret) {
    QTemporaryDir keys;
    UserFolders::setAppSupportOverride(keys.path());
    DpapiSecretEncryption encryption(keys.path());
    SecretsRepository(encryption).addSecret(manager, "Db", KtoSecretType::password, "s3cr;et", std::nullopt, {});

    OdbcImportConfig config = dsnConfig("Imported", "SELECT id, amount FROM orders");
    config.secretName = "Db";
    config.rowLimit = 2;
    config.destinationColumns = {"id", "amount"};
    config.columnTypes = {"INTEGER", "DOUBLE"};
    ImportRequest request;
    request.kind = "ODBC";
    request.configuration = config.toJsonString();
    request.tableName = "Replayed";
    request.writeCommandLog = false;
    const ImportOutcome outcome = ImporterRegistry::standard().import(manager, request);
    EXPECT_EQ(outcome.tableName, "Replayed");
    EXPECT_EQ(outcome.rowCount, 2);
    EXPECT_EQ(rows("SELECT * FROM main.\"Replayed\" ORDER BY id"), "1|10.5\n2|NULL");
    const QString recorded = TableMetadataRegistry::load(manager, "Replayed")->creationSql;
    EXPECT_TRUE(recorded.contains("\"secretName\":\"Db\""));
    EXPECT_FALSE(recorded.contains("s3cr")) << recorded.toStdString();
    EXPECT_EQ(redactSecrets("PWD=s3cr;et"), redactSecrets("PWD=[REDACTED]"))
        << "the resolved password is masked from now on";

    // A command text round trip: the interpreter's parse gives the same import.
    const std::optional<OdbcImportConfig> parsed =
        tryParseOdbcImportConfigFromCommand(buildImportOdbcSqlCommand(config));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->secretName, QString("Db"));
    UserFolders::setAppSupportOverride({});
    SecretValueRegistry::clear();
}

TEST_F(OdbcImportTest, APasswordHoldingSeparatorsReachesTheDriverManagerAsOneValue) {
    // Resolved from a template at run time: the braces keep ";DSN=..." inside the password's own part, so
    // the driver manager still opens the configured data source and nothing of the value is recorded.
    OdbcImportConfig config = dsnConfig("Braced", "SELECT id FROM orders");
    config.passwordTemplate = "{{vPassword}}";
    OdbcReplayOptions options;
    options.resolveVariable = [](const QString &text) {
        return QString(text).replace("{{vPassword}}", " a;DSN=Nope;b}c{=");
    };
    EXPECT_EQ(importOdbcConfigToDuckDb(manager, config, options).rowCount(), 3);
    const QString recorded = TableMetadataRegistry::load(manager, "Braced")->creationSql;
    EXPECT_TRUE(recorded.contains("\"passwordTemplate\":\"{{vPassword}}\"")) << recorded.toStdString();
    EXPECT_FALSE(recorded.contains("DSN=Nope"));
    SecretValueRegistry::clear();
}

TEST_F(OdbcImportTest, ReplayRefusesUnlistedDriversAndReportsConnectFailures) {
    OdbcImportConfig config = dsnConfig("X", "SELECT id FROM orders");
    config.connectionMode = "manual";
    config.driverName = OdbcSqliteSetup::driverFile();
    config.database = setup->databasePath;
    EXPECT_EQ(failureOf([&] { importOdbcConfigToDuckDb(manager, config); }),
              ("The ODBC driver \"" + OdbcSqliteSetup::driverFile() +
               "\" is not installed: use a driver the driver manager lists.")
                  .toStdString());
    config = dsnConfig("X", "SELECT id FROM orders");
    config.dsnName = "NoSuchDsn";
    const std::string failure = failureOf([&] { importOdbcConfigToDuckDb(manager, config); });
    EXPECT_NE(failure.find("SQLSTATE"), std::string::npos) << failure;
    EXPECT_FALSE(tableExists("X"));
    config.tableName = "  ";
    EXPECT_EQ(failureOf([&] { importOdbcConfigToDuckDb(manager, config); }), "ODBC CONFIG is missing tableName.");
    config.tableName = "X";
    config.sourceSql = " ";
    EXPECT_EQ(failureOf([&] { importOdbcConfigToDuckDb(manager, config); }), "ODBC CONFIG is missing sourceSql.");
}

TEST_F(OdbcImportTest, CatalogSamplesAndCountsFromTheSource) {
    const QStringList tables = parseCatalogTableNames(source->catalogTables());
    EXPECT_TRUE(tables.contains("orders"));
    QList<OdbcSourceColumn> columns = parseCatalogColumns(source->catalogColumns("orders"));
    ASSERT_EQ(columns.size(), 6);
    EXPECT_EQ(columns[0].sourceName, "id");
    EXPECT_EQ(columns[0].typeKey, "integer");
    attachSampleValues(columns, *source, "orders");
    EXPECT_EQ(columns[1].sampleValue, QString("Alpha"));
    EXPECT_EQ(tryFetchRowCount(*source, "orders"), 3);
    EXPECT_EQ(tryFetchRowCount(*source, "missing"), std::nullopt);
    const OdbcResult preview = previewOdbcQuery(*source, 1, "SELECT * FROM orders;");
    EXPECT_EQ(preview.rowCount, 1);
    EXPECT_EQ(preview.columns.size(), 6);
}

TEST_F(OdbcImportTest, TheInterpretersImportOdbcCommandRunsAndKeepsPlaceholders) {
    OdbcImportConfig config = dsnConfig("Ignored", "SELECT id FROM orders");
    config.uid = "{{vUser}}";
    QString command = buildImportOdbcSqlCommand(config);
    command.replace("INTO \"Ignored\"", "INTO \"FromCommand\"");
    QStringList resolved;
    KtoApplicationCommandRunner commands({}, &ImporterRegistry::standard());
    const ApplicationCommandContext context{.manager = manager,
                                            .label = "KTO IMPORT ODBC",
                                            .payload = command,
                                            .source = "SQL Script",
                                            .resolveValue = [&resolved](const QString &text) {
                                                resolved.append(text);
                                                return QString(text).replace("{{vUser}}", "ann");
                                            }};
    const ApplicationCommandOutcome outcome = commands.run(context);
    EXPECT_EQ(outcome.rows, 3);
    EXPECT_TRUE(resolved.contains("{{vUser}}"));
    EXPECT_EQ(scalar("SELECT count(*) FROM main.\"FromCommand\"").toInt(), 3);
    const QString recorded = TableMetadataRegistry::load(manager, "FromCommand")->creationSql;
    EXPECT_TRUE(recorded.contains("\"uid\":\"{{vUser}}\"")) << recorded.toStdString();
}

namespace {

// An Access file read through the MDBTools driver, the way an IMPORT ODBC command of a script reads it.
class OdbcAccessFileTest : public kto::testing::ProjectFixture {
protected:
    QString database;

    void SetUp() override {
        ASSERT_FALSE(OdbcSqliteSetup::mdbDriverFile().isEmpty())
            << "The MDBTools ODBC driver (libmdbodbc.so, package odbc-mdbtools) is not installed; "
               "script/bootstrap installs it.";
        ProjectFixture::SetUp();
        OdbcSqliteSetup::shared();
        database = dir.filePath("DateTestDatabase.mdb");
        ASSERT_TRUE(QFile::copy(kto::test::fixturesDir() + "/odbc/DateTestDatabase.mdb", database));
    }

    // Runs IMPORT ODBC; `types` maps destination columns to the DuckDB types the wizard would write.
    qint64 importAccess(const QString &table, const QString &sql, const QList<QPair<QString, QString>> &types = {}) {
        OdbcImportConfig config;
        config.connectionMode = "manual";
        config.driverName = "MDBTools";
        config.dbqPath = database;
        config.tableName = table;
        config.sourceSql = sql;
        for (const auto &[column, type] : types) {
            config.destinationColumns.append(column);
            config.columnTypes.append(type);
        }
        KtoApplicationCommandRunner commands({}, &ImporterRegistry::standard());
        const ApplicationCommandContext context{.manager = manager,
                                                .label = "KTO IMPORT ODBC",
                                                .payload = buildImportOdbcSqlCommand(config),
                                                .source = "SQL Script"};
        return commands.run(context).rows;
    }

    std::string rows(const QString &sql) {
        QStringList out;
        for (const ResultRow &row : manager.query(sql)) {
            QStringList values;
            for (const QVariant &value : row.values())
                values.append(value.isNull() ? QStringLiteral("NULL") : value.toString());
            out.append(values.join('|'));
        }
        return out.join('\n').toStdString();
    }
};

} // namespace

// The values as mdb-export prints them (-D '%Y-%m-%d %H:%M:%S' -b hex); the driver gives dates outside
// its range as day 0 of 1900, and so does mdb-export.
TEST_F(OdbcAccessFileTest, EveryColumnTypeOfAnAccessFileLoadsAsMdbExportShowsIt) {
    // Text columns alone: every row, not an empty table reported as a success.
    EXPECT_EQ(importAccess("Names", "SELECT Name, ForeignName FROM MSysObjects"), 25);
    EXPECT_EQ(rows("SELECT count(*), count(ForeignName), min(Name) FROM main.Names"), "25|0|DataAccessPages");

    EXPECT_EQ(importAccess("DateTest", "SELECT * FROM DateTest"), 6);
    EXPECT_EQ(rows("SELECT * FROM main.DateTest ORDER BY rowid"),
              "1|2021-12-02 00:00:00|2021-12-02 00:00:00|2021-12-02 00:00:00|Hello|Hello\n"
              "2|1900-01-00 00:00:00|1900-01-00 00:00:00|1900-01-00 00:00:00|Year 9999|Year 1999\n"
              "3|1900-01-00 00:00:00|1900-01-00 00:00:00|1900-01-01 00:00:00|Pre-1900 years|Pre-1900 years\n"
              "4|1900-01-00 00:00:00|1900-01-00 00:00:00|1900-01-00 00:00:00|Pre-1000 years|Pre-1000 years\n"
              "5|2021-12-02 00:00:00|2021-12-02 00:00:00|2021-12-02 00:00:00|Escaped new line \\r\\n in field|"
              "Escaped new line \\r\\n in field\n"
              "6|2021-12-02 00:00:00|2021-12-02 00:00:00|2021-12-02 00:00:00|New line\r\nin field|No new line");

    // Typed as the wizard types them: Long Integer, DateTime.
    EXPECT_EQ(importAccess("Typed", "SELECT IDCol, DateTimeCol FROM DateTest",
                           {{"IDCol", "INTEGER"}, {"DateTimeCol", "TIMESTAMP"}}),
              6);
    EXPECT_EQ(rows("SELECT IDCol + 1, CAST(DateTimeCol AS VARCHAR) FROM main.Typed WHERE IDCol IN (1, 2) ORDER BY 1"),
              "2|2021-12-02 00:00:00\n3|NULL");

    // Boolean, Binary (which the driver reports as long text), Long Integer.
    EXPECT_EQ(importAccess("Aces", "SELECT * FROM MSysACEs", {{"SID", "BLOB"}, {"FInheritable", "BOOLEAN"}}), 76);
    EXPECT_EQ(
        rows("SELECT count(*), count(*) FILTER (WHERE FInheritable), sum(length(hex(SID))), min(CAST(ACM AS BIGINT)) "
             "FROM main.Aces"),
        "76|34|4704|14");
    EXPECT_EQ(
        rows("SELECT ObjectId, hex(SID) FROM main.Aces ORDER BY rowid LIMIT 2"),
        "-2147483648|7365\n-2147483648|70BF8CBAF78F0F0DAECF9E4B8973F774992E182B5E0A7EAA308564ECAEEFF622A15B6F1977F6"
        "7DE8E5FE7BA452328A566BCD0DD3BEB9A1DB1EE6F2EC79B8140D9BCF5A6AAA6E3F3CD15F45FE4CC2C2FF67D4BF1AF7769D8129E4"
        "8362A681C66D537198486203");

    // Integer (16 bits), OLE objects, memos and binaries side by side.
    EXPECT_EQ(importAccess("Objects", "SELECT * FROM MSysObjects", {{"LvProp", "BLOB"}, {"Owner", "BLOB"}}), 25);
    EXPECT_EQ(rows("SELECT count(*), sum(CAST(Type AS INTEGER)), sum(octet_length(LvProp)), sum(octet_length(Owner)) "
                   "FROM main.Objects"),
              "25|-65458|4549|50");
    EXPECT_EQ(rows("SELECT left(hex(LvProp), 24), DateUpdate FROM main.Objects WHERE Name = 'MSysDb'"),
              "4D5232009E03000080001E00|2021-12-02 15:45:40");

    // A table that is empty (with a Byte column) is an empty table, not a failure.
    EXPECT_EQ(importAccess("Queries", "SELECT * FROM MSysQueries"), 0);
    EXPECT_EQ(rows("SELECT count(*) FROM information_schema.columns WHERE table_name = 'Queries'"), "8");
}
