#include "../project/project_fixture.h"
#include "importers/importer_registry.h"
#include "importers/json/json_document.h"
#include "importers/json/json_row_loader.h"
#include "importers/json/json_tabular_parser.h"
#include "importers/import_kto_commands.h"
#include "commands/kto_application_command_runner.h"
#include "support/test_files.h"
#include "support/failure_of.h"

#include <QFile>
#include <QStringEncoder>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

using kto::testing::readBytes;
using test::failureOf;

JsonImportConfig configFor(const QString &file, const QStringList &keys, const QStringList &types,
                           const QStringList &recordsPath = {}) {
    JsonImportConfig config;
    config.filePath = file;
    config.recordsPath = recordsPath;
    config.tableName = "T";
    config.sourceKeys = keys;
    config.columns = ImportColumnLists::withDefaults(keys, types);
    return config;
}

class JsonLoaderTest : public ProjectFixture {
protected:
    QString write(const QByteArray &bytes, const QString &name = "in.json") {
        return kto::testing::writeBytes(dir.filePath(name), bytes);
    }
    QStringList rows(const QString &sql) {
        QStringList out;
        for (const ResultRow &row : manager.query(sql)) {
            QStringList values;
            for (const QVariant &value : row.values())
                values.append(value.isNull() ? QStringLiteral("NULL") : value.toString());
            out.append(values.join('|'));
        }
        return out;
    }
    qint64 count(const QString &sql, const QVariantList &params = {}) { return scalar(sql, params).toLongLong(); }
};

TEST(JsonCellValues, NumericCellsAreExactAndOutOfRangeIsNull) {
    const struct {
        const char *cell;
        int decimals;
        std::optional<QString> exact;
    } cases[] = {
        {" 1,234.5 ", 2, "1234.50"},
        {"0.125", 2, "0.13"}, // half away from zero on the written digits
        {"2.675", 2, "2.68"}, // a double would hold 2.67499999...
        {"-0.005", 2, "-0.01"},
        {"-0.004", 2, "0.00"},
        {"9007199254740993", 0, "9007199254740993"}, // beyond a double's exact integers
        {"123456789012345678", 0, "123456789012345678"},
        {"1234567890123456789", 0, std::nullopt}, // 19 digits do not fit DECIMAL(18, 0)
        {"1234567890123456.7", 2, "1234567890123456.70"},
        {"12345678901234567.8", 2, std::nullopt},
        {"1e400", 2, std::nullopt},
        {"1e-400", 2, "0.00"},
        {"1.5E3", 12, "1500.00000000"},   // decimals held to 8
        {"12345678901", 8, std::nullopt}, // 11 + 8 digits
        {"+.5", 1, "0.5"},
        {"5.", 0, "5"},
        {"abc", 2, std::nullopt},
        {"1e", 2, std::nullopt},
        {"Infinity", 2, std::nullopt},
        {"--1", 2, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exactDecimalText(QString(c.cell), c.decimals), c.exact) << c.cell;
    }
    EXPECT_EQ(duckDbTypeFromConfig("numeric", 12), "DECIMAL(18, 8)");
    EXPECT_EQ(duckDbTypeFromConfig("Numeric", 2), "VARCHAR"); // keys compare exactly
    EXPECT_FALSE(importCellValue("   ", "string", {}, {}, 0).isValid());
    EXPECT_EQ(importCellValue(" O'Brien ", "string", {}, {}, 0).toString(), " O'Brien ");
    EXPECT_FALSE(importCellValue("31/12/2024", "date", "iso_ymd", {}, 0).isValid());
}

TEST_F(JsonLoaderTest, LoadsTypedColumnsExactlyAndSkipsIgnoredOnes) {
    const QString file = write(R"({"data": [
        {"id": 9007199254740993123, "skip": "x", "amount": "1,234.5", "when": "2024-01-31", "at": "2024-01-31 10:20:30",
         "name": {"first": "O'Brien"}},
        {"id": "7", "amount": 1e400, "when": "31/01/2024", "at": "nope", "name": {"first": "   "}},
        {"amount": 12345678901234567.891, "name": {"first": " pad "}}
    ]})");
    JsonImportConfig config = configFor(file, {"id", "skip", "amount", "when", "at", "Name.First"},
                                        {"string", "ignore", "numeric", "date", "datetime", "string"}, {"data"});
    config.columns.columnNames[5] = "first name";
    config.columns.columnDateFormats = {"", "", "", "iso_ymd"}; // shorter than the columns: the rest count as none
    EXPECT_EQ(importJsonConfigToDuckDb(manager, config), 3);
    EXPECT_EQ(rows("SELECT column_name || ' ' || data_type FROM duckdb_columns() WHERE table_name = 'T'"),
              (QStringList{"id VARCHAR", "amount DECIMAL(38,2)", "when DATE", "at TIMESTAMP", "first_name VARCHAR"}))
        << "an amount of 19 digits takes its column to 38";
    EXPECT_EQ(rows("SELECT id, amount::VARCHAR, \"when\"::VARCHAR, \"at\"::VARCHAR, first_name FROM T"),
              (QStringList{"9007199254740993123|1234.50|2024-01-31|2024-01-31 10:20:30|O'Brien",
                           "7|NULL|NULL|NULL|NULL", "NULL|12345678901234567.89|NULL|NULL| pad "}));
    EXPECT_EQ(count("SELECT count(*) FROM kto_meta.table_metadata WHERE table_name = 'T' AND created_source = ?",
                    {"json_import"}),
              1);
    EXPECT_EQ(rows("SELECT result_summary FROM kto_meta.command_log WHERE source = 'json_import'"),
              QStringList{"Imported 3 rows into table \"T\" from JSON"});
}

TEST_F(JsonLoaderTest, RecordShapesGiveRowsByKeyOrPosition) {
    const struct {
        const char *doc;
        QStringList types;
        qint64 loaded;
        QStringList table;
    } cases[] = {
        {R"([[1, "a"], [2], "x"])", {"string", "string"}, 2, {"1|a", "2|NULL"}},
        {R"(["a", "b"])", {"string"}, 2, {"a", "b"}},
        {R"(["a", "b"])", {"string", "string"}, 0, {}}, // plain values need exactly one column
        {R"([{"c0": "x"}, {"c1": "y"}])", {"string", "string"}, 2, {"x|NULL", "NULL|y"}},
    };
    for (const auto &c : cases) {
        QStringList keys;
        for (qsizetype i = 0; i < c.types.size(); ++i)
            keys.append(QStringLiteral("c%1").arg(i));
        const QString file = write(c.doc);
        EXPECT_EQ(importJsonConfigToDuckDb(manager, configFor(file, keys, c.types)), c.loaded) << c.doc;
        EXPECT_EQ(rows("SELECT * FROM T"), c.table) << c.doc; // the table exists even when empty
    }
}

TEST_F(JsonLoaderTest, KeysWithBlanksAroundThemLoadTheValuesThePreviewShows) {
    // A sheet turned into JSON keeps its header cells as they were typed, blanks and all.
    const QString file = write(R"([{"Name ": "Ana", " Amount": "1.5", " City ": "Lx", "nested": {"Zip ": "01234"}},
                                   {"Name ": "Bo", " Amount": "2", " City ": "Porto", "nested": {"Zip ": "00501"}}])");
    const JsonTabularParseResult preview = JsonTabularParser::parseDocument(readBytes(file).toStdString(), {});
    ASSERT_EQ(preview.headers, (QStringList{"Name ", " Amount", " City ", "nested.Zip "}));
    importJsonConfigToDuckDb(manager, configFor(file, preview.headers, {"string", "string", "string", "string"}));
    EXPECT_EQ(rows("SELECT * FROM T ORDER BY 1"), (QStringList{"Ana|1.5|Lx|01234", "Bo|2|Porto|00501"}));
}

TEST_F(JsonLoaderTest, FilesInOtherEncodingsLoadTheTextTheyHold) {
    // As Windows programs write them: UTF-16 with its mark (a shell's Out-File), and the ANSI code page.
    const QString text = QString::fromUtf8(R"([{"name": "José €5", "n": 1}])");
    const auto utf16 = [&](QStringConverter::Encoding encoding) {
        return QByteArray(QStringEncoder(encoding, QStringEncoder::Flag::WriteBom).encode(text));
    };
    const std::pair<QByteArray, const char *> files[] = {
        {utf16(QStringConverter::Utf16LE), "le.json"},
        {utf16(QStringConverter::Utf16BE), "be.json"},
        {QByteArray("[{\"name\": \"Jos\xE9 \x80"
                    "5\", \"n\": 1}]"),
         "cp1252.json"},
        {QByteArray("\xEF\xBB\xBF") + text.toUtf8(), "bom.json"},
    };
    for (const auto &[bytes, name] : files) {
        EXPECT_EQ(
            importJsonConfigToDuckDb(manager, configFor(write(bytes, name), {"name", "n"}, {"string", "numeric"})), 1)
            << name;
        EXPECT_EQ(rows("SELECT name, n::VARCHAR FROM T"), QStringList{QString::fromUtf8("José €5|1.00")}) << name;
    }
}

TEST_F(JsonLoaderTest, AFailedLoadLeavesTheOldTableWithNoRecordAndItsErrorInTheLog) {
    manager.execute("CREATE TABLE T AS SELECT 'old' AS c0");
    const QString tailBroken = write(R"([{"c0": "new"}, {"c0": "new"}, )");
    const struct {
        QString file;
        QStringList types;
        QStringList path;
        std::string message;
    } cases[] = {
        {tailBroken, {"string"}, {}, "Invalid JSON: Unexpected end of input at line 1, column 32"},
        {write(R"({"rows": [{"c0": 1}], "other": 1})", "a.json"),
         {"string"},
         {"gone"},
         "JSON records path no longer resolves to an array."},
        {write(R"({"rows": [{"c0": 1}], "other": 1})", "b.json"),
         {"string"},
         {"other"},
         "JSON records path no longer resolves to an array."},
        {write(R"({"rows": [{"c0": 1}], "none": []})", "c.json"),
         {"string"},
         {"none"},
         "No rows found at the selected JSON path."},
        {write(R"({"rows": {"c0": 1}})", "d.json"),
         {"string"},
         {},
         R"(No array found in JSON. Use an array of objects, e.g. [{"col": "val"}, ...].)"},
        {write(R"([{"c0": 1}])", "e.json"),
         {"ignore"},
         {},
         "JSON import has no columns to import (all columns are Ignore)."},
        {dir.filePath("missing.json"),
         {"string"},
         {},
         ("JSON file not found: " + dir.filePath("missing.json")).toStdString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(failureOf([&] { importJsonConfigToDuckDb(manager, configFor(c.file, {"c0"}, c.types, c.path)); }),
                  c.message);
        EXPECT_EQ(rows("SELECT * FROM T"), QStringList{"old"}) << c.message;
    }
    EXPECT_EQ(count("SELECT count(*) FROM kto_meta.table_metadata WHERE table_name = 'T'"), 0);
    // Each failed load leaves its entry as a failed statement does: an error, never a pending or a success.
    EXPECT_EQ(count("SELECT count(*) FROM kto_meta.command_log WHERE status = 'error'"), qint64(std::size(cases)));
    EXPECT_EQ(count("SELECT count(*) FROM kto_meta.command_log WHERE status <> 'error'"), 0);

    DuckDbManager closed;
    EXPECT_EQ(failureOf([&] { importJsonConfigToDuckDb(closed, configFor(tailBroken, {"c0"}, {"string"})); }),
              "No Korvel project is currently open.");
    EXPECT_EQ(
        failureOf([&] { importJsonArrayToDuckDb(manager, configFor({}, {"c0"}, {"string"}), parseJsonValue("[]")); }),
        "No rows found at the selected JSON path.");
}

// The load writes the creation record in its own transaction only where the metadata table takes it; a
// table of an older shape, or none, must not undo the load, and the record follows it.
TEST_F(JsonLoaderTest, AMetadataTableTheRecordCannotBindToLeavesTheLoadAndGetsTheRecordAfterIt) {
    const QString file = write(R"([{"c0": "a"}, {"c0": "b"}])");
    const struct {
        const char *name;
        const char *change;
    } cases[] = {
        {"older shape", "DROP TABLE kto_meta.table_metadata; CREATE TABLE kto_meta.table_metadata (table_name TEXT "
                        "PRIMARY KEY, created_at TIMESTAMP, created_source TEXT NOT NULL, creation_sql TEXT NOT NULL)"},
        {"none", "DROP TABLE kto_meta.table_metadata"},
    };
    for (const auto &c : cases) {
        manager.execute("DROP TABLE IF EXISTS T");
        manager.execute(c.change);
        EXPECT_EQ(importJsonConfigToDuckDb(manager, configFor(file, {"c0"}, {"string"})), 2) << c.name;
        EXPECT_EQ(rows("SELECT * FROM T"), (QStringList{"a", "b"})) << c.name;
        EXPECT_EQ(count("SELECT count(*) FROM kto_meta.table_metadata WHERE table_name = 'T' AND created_source = ? "
                        "AND created_flow_id IS NULL",
                        {"json_import"}),
                  1)
            << c.name;
    }
}

// The log row goes in with the load; a log table it cannot go into leaves the load as it was, and the
// row then follows the load where that table can take it at all.
TEST_F(JsonLoaderTest, TheLogRowGoesInWithTheLoadOrAfterItWhenTheLogCannotTakeIt) {
    const QString file = write(R"([{"c0": "a"}, {"c0": "b"}])");
    const struct {
        const char *name;
        const char *change;
        int logRows;
    } cases[] = {
        {"the log as made", "SELECT 1", 1},
        {"a log without the summary column",
         "DROP TABLE kto_meta.command_log; CREATE TABLE kto_meta.command_log (log_id BIGINT PRIMARY KEY, ts_utc "
         "TIMESTAMP, engine TEXT, command_text TEXT, source TEXT, status TEXT, rows_affected BIGINT)",
         0},
        {"no log", "DROP TABLE kto_meta.command_log", -1},
    };
    for (const auto &c : cases) {
        manager.execute("DROP TABLE IF EXISTS T");
        manager.execute(c.change);
        EXPECT_EQ(importJsonConfigToDuckDb(manager, configFor(file, {"c0"}, {"string"})), 2) << c.name;
        EXPECT_EQ(rows("SELECT * FROM T"), (QStringList{"a", "b"})) << c.name;
        if (c.logRows >= 0)
            EXPECT_EQ(count("SELECT count(*) FROM kto_meta.command_log WHERE source = 'json_import'"), c.logRows)
                << c.name;
    }
}

TEST_F(JsonLoaderTest, ARepeatedRecordsKeyLoadsItsLastArray) {
    const QString file = write(R"({"data": [{"c0": "first"}], "data": [{"c0": "last"}, {"c0": "last2"}]})");
    EXPECT_EQ(importJsonConfigToDuckDb(manager, configFor(file, {"c0"}, {"string"}, {"data"})), 2);
    EXPECT_EQ(rows("SELECT * FROM T"), (QStringList{"last", "last2"}));
}

TEST_F(JsonLoaderTest, ACancelStopsTheLoadAndRollsItBack) {
    QByteArray big = "[";
    for (int i = 0; i < 400000; ++i)
        big += (i ? ",{\"c0\":" : "{\"c0\":") + QByteArray::number(i) + "}";
    big += "]";
    const QString file = write(big);
    std::atomic<bool> started{false};
    std::thread stopper([&] {
        while (!manager.hasActiveOperation())
            std::this_thread::yield();
        started = true;
        manager.cancelActiveOperation();
    });
    const std::string failure =
        failureOf([&] { importJsonConfigToDuckDb(manager, configFor(file, {"c0"}, {"string"})); });
    stopper.join();
    EXPECT_TRUE(started);
    EXPECT_EQ(failure, "Query cancelled by user.");
    EXPECT_EQ(count("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'T'"), 0);
}

TEST_F(JsonLoaderTest, ImportCommandsAndFlowTasksRunThroughTheStandardRegistry) {
    const QString file = write(R"({"items": [{"v": 1}, {"v": 2}]})");
    JsonImportConfig config = configFor(file, {"v"}, {"numeric"}, {"items"});
    KtoApplicationCommandRunner commands({}, &ImporterRegistry::standard());
    ApplicationCommandContext context{.manager = manager,
                                      .label = "KTO IMPORT JSON",
                                      .payload = buildImportJsonSqlCommand(config.copyWith("Cmd")),
                                      .source = "SQL Script",
                                      .resolveValue = [](const QString &text) { return text; }};
    EXPECT_EQ(commands.run(context).rows, 2);
    EXPECT_EQ(rows("SELECT v::VARCHAR FROM Cmd"), (QStringList{"1.00", "2.00"}));
    // The interpreter logs the statement itself, so the importer writes no command-log row of its own.
    EXPECT_EQ(count("SELECT count(*) FROM kto_meta.command_log WHERE source = 'SQL Script'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM kto_meta.table_metadata WHERE table_name = 'Cmd'"), 1);

    ImportRequest request{
        .kind = "JSON", .tableName = "Flow", .configuration = config.toJsonString(), .source = "Visual Flow"};
    EXPECT_EQ(ImporterRegistry::standard().import(manager, request).rowCount, 2);
    EXPECT_EQ(rows("SELECT result_summary FROM kto_meta.command_log WHERE source = 'Visual Flow'"),
              QStringList{"Imported 2 rows into table \"Flow\" from JSON"});
}

} // namespace

TEST_F(JsonLoaderTest, ChosenTypesCountTheValuesTheyCouldNotRead) {
    // Blanks and nulls are no loss; a word in a number column and an impossible date are.
    const QString file = write(R"([{"n": "1.5", "d": "2024-01-31", "s": "x"},
                                   {"n": "many", "d": "2024-02-30", "s": ""},
                                   {"n": "", "d": null, "s": "y"},
                                   {"n": " 7 ", "d": "2024-03-01", "s": "z"}])");
    JsonImportConfig config = configFor(file, {"n", "d", "s"}, {"numeric", "date", "string"});
    config.columns.columnDateFormats = {"", "iso_ymd", ""};
    qint64 unread = -1;
    EXPECT_EQ(importJsonConfigToDuckDb(manager, config, "json_import", true, std::nullopt, &unread), 4);
    EXPECT_EQ(unread, 2);
    EXPECT_EQ(rows("SELECT n::VARCHAR, d::VARCHAR FROM T ORDER BY rowid"),
              (QStringList{"1.50|2024-01-31", "NULL|NULL", "NULL|NULL", "7.00|2024-03-01"}));
}

TEST_F(JsonLoaderTest, CellsReadFromTheirBytesFollowTheSameRulesAsTheirText) {
    // The common forms are read from the parsed bytes; every other form must still read as the text rule says.
    const struct {
        const char *json; // the cell as written in the document
        const char *type;
        const char *dateFormat;
        const char *loaded;
    } cases[] = {
        {R"("\u00a012.5")", "numeric", "", "12.50"}, // a no-break space trims as white space
        {R"("1,5")", "numeric", "", "NULL"},         // a decimal comma, no thousands separator: no number, not 15
        {R"("1,234.5")", "numeric", "", "1234.50"},
        {R"(" 7 ")", "numeric", "", "7.00"},
        {R"("12\u00a0x")", "numeric", "", "NULL"},
        {R"(-0.004)", "numeric", "", "0.00"},
        {R"("2024-02-29")", "date", "iso_ymd", "2024-02-29"},
        {R"("2023-02-29")", "date", "iso_ymd", "NULL"},
        {R"("2024-1-5")", "date", "iso_ymd", "2024-01-05"},
        {R"(" 2024-01-05 ")", "date", "iso_ymd", "2024-01-05"},
        {R"("0000-01-01")", "date", "iso_ymd", "NULL"},
        {R"("2024-01-05")", "date", "", "NULL"}, // the default form is month/day/year
        {R"("\u2003")", "string", "", "NULL"},
        {R"("a\u0000b")", "string", "", "ab"},
        {R"(" \u00e9 ")", "string", "", " \u00e9 "},
        {R"({"b": [1, true]})", "string", "", R"({"b":[1,true]})"},
        {R"(false)", "string", "", "false"},
    };
    for (const auto &c : cases) {
        const QString file = write(QByteArray(R"([{"c": )") + c.json + "}]");
        JsonImportConfig config = configFor(file, {"c"}, {c.type});
        config.columns.columnDateFormats = {c.dateFormat};
        EXPECT_EQ(importJsonConfigToDuckDb(manager, config), 1) << c.json;
        EXPECT_EQ(rows("SELECT c::VARCHAR FROM T"), QStringList{QString::fromUtf8(c.loaded)}) << c.json;
    }
}

TEST(JsonArrayChunks, CutsBetweenElementsOnlyWhereNoStringOrContainerIsOpen) {
    const std::string_view doc = "\xEF\xBB\xBF [1, \"a,]}\", {\"b\": [2, \"]\"]}, \"\\\"\\\\\", [] ] \n";
    JsonArrayChunks pieces(doc, 1);
    std::vector<std::string_view> cut;
    while (const std::optional<std::string_view> piece = pieces.next())
        cut.push_back(*piece);
    EXPECT_EQ(cut, (std::vector<std::string_view>{"1", " \"a,]}\"", " {\"b\": [2, \"]\"]}", " \"\\\"\\\\\"", " [] "}));
    EXPECT_TRUE(pieces.clean());

    const struct {
        std::string_view doc;
        size_t pieceBytes;
        size_t pieces;
        bool clean;
    } cases[] = {
        {"[1,2,3]", 1, 3, true},
        {"[1,2,3]", 64, 1, true}, // a piece holds elements until it is long enough
        {"[]", 1, 0, true},
        {"[1, ]", 1, 1, false},    // no element after the comma
        {"[1,2] x", 1, 2, false},  // something after the array
        {"[1,2}", 1, 2, false},    // closed by the wrong bracket
        {"[1,\"2]", 1, 1, false},  // a string never closed
        {"[1,[2,3]", 1, 1, false}, // the array never closed
        {"{\"a\": [1]}", 1, 0, false},
    };
    for (const auto &c : cases) {
        JsonArrayChunks all(c.doc, c.pieceBytes);
        size_t count = 0;
        while (all.next())
            ++count;
        EXPECT_EQ(count, c.pieces) << c.doc;
        EXPECT_EQ(all.clean(), c.clean) << c.doc;
    }
}

namespace {

JsonStreamMessages fileMessages() {
    JsonStreamMessages messages;
    messages.invalidJsonPrefix = QStringLiteral("Invalid JSON: ");
    messages.notAnArray = QStringLiteral("JSON records path no longer resolves to an array.");
    messages.noRecords = QStringLiteral("No rows found at the selected JSON path.");
    return messages;
}

// Pieces of a few bytes on three workers, so that even a small document is cut between most of its elements.
JsonLoadSteps inPieces(size_t pieceBytes, qint64 *unread = nullptr) {
    JsonLoadSteps steps;
    steps.pieceReading.minimumBytes = 0;
    steps.pieceReading.pieceBytes = pieceBytes;
    steps.pieceReading.workers = 3;
    steps.unreadValues = unread;
    return steps;
}

JsonLoadSteps onOneThread(qint64 *unread = nullptr) {
    JsonLoadSteps steps;
    steps.pieceReading.workers = 0;
    steps.unreadValues = unread;
    return steps;
}

} // namespace

TEST_F(JsonLoaderTest, DateTimesLoadAsWrittenWhateverTheComputersTimeZone) {
    // Berlin's clocks skipped 02:00 to 03:00 on 2021-03-28; a TIMESTAMP has no zone, so the hour loads as written.
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const struct {
        const char *cell;
        const char *format;
        const char *loaded;
    } cases[] = {
        {"2021-03-28 02:30:00", "", "2021-03-28 02:30:00"},
        {"2021-03-28T02:30:00.5", "iso_datetime", "2021-03-28 02:30:00.5"},
        {" 2024-01-31 10:20:30.123 ", "iso_datetime_ms", "2024-01-31 10:20:30.123"},
        {"2024-01-31", "iso_datetime", "2024-01-31 00:00:00"},
        {"2021-03-28 02:30:00,25", "iso_datetime", "2021-03-28 02:30:00.25"}, // the general rule reads this one
        // Microseconds as written; digits past six cut, as the engine's cast cuts them.
        {"2024-01-31 10:20:30.123456", "iso_datetime", "2024-01-31 10:20:30.123456"},
        {"2024-01-31T10:20:30.1234", "iso_datetime", "2024-01-31 10:20:30.1234"},
        {"2024-01-31 10:20:30,654321", "iso_datetime", "2024-01-31 10:20:30.654321"},
        {"2024-01-31T10:20:30.123456789", "iso_datetime_t", "2024-01-31 10:20:30.123456"},
        {"01/31/2024 10:20:30.000250", "us_mdy_datetime", "2024-01-31 10:20:30.00025"},
        {"1969-12-31 23:59:59.999999", "iso_datetime", "1969-12-31 23:59:59.999999"},
        {"2024-02-30 10:00:00", "iso_datetime", "NULL"},
        {"2024-01-31 24:00:00", "", "NULL"},
        {"2024-01-31 10:20:3", "", "NULL"},
        {"01/31/2024 10:20:30", "us_mdy_datetime", "2024-01-31 10:20:30"},
        {"2024-01-31 10:20:30", "us_mdy_datetime", "NULL"},
    };
    for (const auto &c : cases) {
        const QString file = write(QByteArray(R"([{"at": ")") + c.cell + R"("}])");
        JsonImportConfig config = configFor(file, {"at"}, {"datetime"});
        config.columns.columnDateTimeFormats = {c.format};
        qint64 unread = -1;
        EXPECT_EQ(importJsonConfigToDuckDb(manager, config, "json_import", true, std::nullopt, &unread), 1) << c.cell;
        EXPECT_EQ(rows("SELECT \"at\"::VARCHAR FROM T"), QStringList{c.loaded}) << c.cell;
        EXPECT_EQ(unread, QByteArray(c.loaded) == "NULL" ? 1 : 0) << c.cell;
    }
    oldZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", oldZone);
    tzset();
}

TEST_F(JsonLoaderTest, ADocumentReadInPiecesLoadsWhatTheOneThreadReadLoads) {
    // Elements whose strings hold the characters the cutter looks for, nested values, a number past 18
    // digits, a key with blanks, text beyond ASCII, a plain value that gives no row, and unreadable values.
    std::string doc = "[";
    for (int i = 0; i < 300; ++i) {
        if (i)
            doc += ",\n ";
        const std::string n = std::to_string(i);
        if (i % 50 == 7) {
            doc += "\"plain\"";
            continue;
        }
        doc.append("{\"id\": 9007199254740993").append(n).append(", \"name \": \"O'Brien, [").append(n);
        doc.append("] {\\\"x\\\"} \\\\ \xC3\xA9\", \"amount\": ").append(i % 9 ? n + ".125" : "\"many\"");
        doc.append(", \"day\": \"").append(i % 11 ? "2024-01-" + std::to_string(1 + i % 28) : "31/01/2024");
        doc.append("\", \"at\": \"2024-01-31 10:20:").append(std::to_string(10 + i % 40));
        doc.append("\", \"nested\": {\"list\": [").append(n).append(", {\"k\": \"]\"}], \"city\": \"C").append(n);
        doc.append("\"}}");
    }
    doc += "]";
    JsonImportConfig config;
    config.sourceKeys = {"id", "name ", "amount", "day", "at", "nested", "nested.city"};
    config.columns =
        ImportColumnLists::withDefaults({"id", "name", "amount", "day", "at", "nested", "city"},
                                        {"string", "string", "numeric", "date", "datetime", "string", "string"},
                                        QStringList{"", "", "", "iso_ymd", "", "", ""});

    config.tableName = "One";
    qint64 oneUnread = -1;
    const qint64 oneRows = importJsonDocumentToDuckDb(manager, config, doc, fileMessages(), onOneThread(&oneUnread));
    ASSERT_EQ(oneRows, 294);
    EXPECT_EQ(oneUnread, 61); // 33 words for amounts, 28 dates in another form
    for (const size_t pieceBytes : {size_t(1), size_t(100), size_t(5000), size_t(1) << 20}) {
        config.tableName = "Pieces";
        qint64 unread = -1;
        EXPECT_EQ(importJsonDocumentToDuckDb(manager, config, doc, fileMessages(), inPieces(pieceBytes, &unread)),
                  oneRows)
            << pieceBytes;
        EXPECT_EQ(unread, oneUnread) << pieceBytes;
        // Same rows in the same order, typed alike.
        EXPECT_EQ(count("SELECT count(*) FROM (SELECT rowid, * FROM One EXCEPT SELECT rowid, * FROM Pieces)"), 0)
            << pieceBytes;
        EXPECT_EQ(count("SELECT count(*) FROM (SELECT rowid, * FROM Pieces EXCEPT SELECT rowid, * FROM One)"), 0)
            << pieceBytes;
        EXPECT_EQ(rows("SELECT data_type FROM duckdb_columns() WHERE table_name = 'Pieces' ORDER BY column_index"),
                  rows("SELECT data_type FROM duckdb_columns() WHERE table_name = 'One' ORDER BY column_index"));
    }
    EXPECT_EQ(rows("SELECT id, name, amount::VARCHAR, day::VARCHAR, city FROM Pieces WHERE rowid = 1"),
              QStringList{QString::fromUtf8("90071992547409931|O'Brien, [1] {\"x\"} \\ \xC3\xA9|1.13|2024-01-02|C1")});
}

TEST_F(JsonLoaderTest, ADocumentThatDoesNotReadInPiecesFailsAsTheOneThreadReadSays) {
    manager.execute("CREATE TABLE T AS SELECT 'old' AS c0");
    const std::string good = R"({"c0": "a, ]"}, {"c0": "b"}, {"c0": "c"})";
    const std::string documents[] = {
        "[" + good + ", ]",                      // a trailing comma
        "[" + good + "] x",                      // text after the array
        "[" + good + ", {\"c0\": \"d\" \"e\"}]", // a fault in the last element
        "[" + good + ", {\"c0\": \"\xC3\"}]",    // a byte that is no UTF-8
        "[" + good + ", {\"c0\": \"never closed}]",
        "[" + good + ", {\"c0\": 1]", // the wrong bracket
        "[" + good,                   // the array never closed
    };
    for (const std::string &doc : documents) {
        JsonImportConfig config;
        config.tableName = "T";
        config.sourceKeys = {"c0"};
        config.columns = ImportColumnLists::withDefaults({"c0"}, {"string"});
        const std::string expected =
            failureOf([&] { importJsonDocumentToDuckDb(manager, config, doc, fileMessages(), onOneThread()); });
        ASSERT_FALSE(expected.empty()) << doc;
        for (const size_t pieceBytes : {size_t(1), size_t(20)})
            EXPECT_EQ(failureOf([&] {
                          importJsonDocumentToDuckDb(manager, config, doc, fileMessages(), inPieces(pieceBytes));
                      }),
                      expected)
                << doc;
        EXPECT_EQ(rows("SELECT * FROM T"), QStringList{"old"}) << doc;
    }
}

TEST(JsonArrayChunks, WorkersParseThePiecesAndTheCallerGetsThemInFileOrder) {
    std::string doc = "[";
    for (int i = 0; i < 400; ++i)
        doc += (i ? "," : "") + std::to_string(i);
    doc += "]";
    JsonPieceReading reading;
    reading.pieceBytes = 1;
    reading.workers = 4;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> parsedOnCaller{0};
    std::atomic<int> deliveredSoFar{0};
    std::atomic<int> mostAhead{0}; // how far past the last delivered piece a worker started parsing
    const auto parse = [&](int failAt) {
        return [&, failAt](std::string_view elements, JsonCellBatch &out) {
            if (std::this_thread::get_id() == caller)
                ++parsedOnCaller;
            const int n = std::stoi(std::string(elements));
            for (int ahead = mostAhead; n - deliveredSoFar > ahead;)
                mostAhead.compare_exchange_weak(ahead, n - deliveredSoFar);
            if (n == failAt)
                throw std::runtime_error("bad piece");
            std::this_thread::sleep_for(std::chrono::microseconds((n * 37) % 200)); // finish out of order
            out.records = n;
        };
    };
    const struct {
        int failAt;
        int throwAt;
        JsonPiecesOutcome outcome;
        int delivered;
    } cases[] = {
        {-1, -1, JsonPiecesOutcome::read, 400},
        {250, -1, JsonPiecesOutcome::fallBack, 250}, // the pieces before the one that did not parse
        {-1, 10, JsonPiecesOutcome::read, 10},       // the caller's own failure stops the workers
    };
    // All pieces in flight at once, and only the few the workers need, with a caller slower than the workers
    // so that the cutter waits for room when the caller fails.
    for (const size_t bytesInFlight : {reading.bytesInFlight, size_t(0)}) {
        reading.bytesInFlight = bytesInFlight;
        for (const auto &c : cases) {
            std::vector<qint64> delivered;
            std::string thrown;
            JsonPiecesOutcome outcome = JsonPiecesOutcome::read;
            deliveredSoFar = 0;
            mostAhead = 0;
            try {
                outcome = readJsonArrayInPieces(doc, reading, parse(c.failAt), [&](const JsonCellBatch &batch) {
                    if (batch.records == c.throwAt)
                        throw std::runtime_error("cancelled");
                    if (bytesInFlight == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                    delivered.push_back(batch.records);
                    ++deliveredSoFar;
                });
            } catch (const std::runtime_error &error) {
                thrown = error.what();
            }
            EXPECT_EQ(thrown, c.throwAt < 0 ? "" : "cancelled") << c.failAt;
            EXPECT_EQ(outcome, c.outcome) << c.failAt;
            ASSERT_EQ(delivered.size(), size_t(c.delivered)) << c.failAt;
            for (size_t i = 0; i < delivered.size(); ++i)
                ASSERT_EQ(delivered[i], qint64(i)) << c.failAt;
            if (bytesInFlight == 0) // two pieces more than the workers are held, the one delivered among them
                EXPECT_LE(mostAhead, reading.workers + 2) << c.failAt;
        }
    }
    EXPECT_EQ(parsedOnCaller, 0);
}

// An amount past 18 digits well into the document: its column is widened where the rows already written stand, so
// the document is read once, front to back, on one thread and in pieces, and every amount keeps its digits. A cut
// after the widening leaves the old table.
TEST_F(JsonLoaderTest, AnAmountPastEighteenDigitsWidensItsColumnInTheOneRead) {
    constexpr int kRecords = 10000;
    constexpr int kWideAt = 3000;
    const QString wide = "123456789012345678901.25";
    std::string doc = "[";
    for (int i = 0; i < kRecords; ++i)
        doc.append(i ? ",\n" : "")
            .append("{\"id\": ")
            .append(std::to_string(i))
            .append(", \"amount\": ")
            .append(i == kWideAt ? wide.toStdString() : std::to_string(i) + ".25")
            .append("}");
    doc += "]";
    JsonImportConfig config;
    config.tableName = "T";
    config.sourceKeys = {"id", "amount"};
    config.columns = ImportColumnLists::withDefaults({"id", "amount"}, {"numeric", "numeric"});
    config.columns.columnDecimals = {0, 2};

    struct Case {
        const char *name;
        JsonLoadSteps steps;
    };
    for (const Case &c : {Case{"one thread", onOneThread()}, Case{"in pieces", inPieces(4096)}}) {
        SCOPED_TRACE(c.name);
        JsonLoadSteps steps = c.steps;
        std::vector<double> shares;
        std::vector<size_t> delivered;
        steps.readShare = [&](double share) { shares.push_back(share); };
        steps.pieceReading.delivered = [&](std::string_view bytes) { delivered.push_back(bytes.size()); };
        qint64 unread = -1;
        steps.unreadValues = &unread;
        EXPECT_EQ(importJsonDocumentToDuckDb(manager, config, doc, fileMessages(), steps), kRecords);
        EXPECT_EQ(unread, 0);
        EXPECT_EQ(rows(QStringLiteral("SELECT amount::VARCHAR FROM T WHERE id IN (0, 2999, %1, 3001, 9999) ORDER BY id")
                           .arg(kWideAt)),
                  QStringList({"0.25", "2999.25", wide, "3001.25", "9999.25"}));
        EXPECT_EQ(count("SELECT count(*) FROM T WHERE amount::VARCHAR = id::VARCHAR || '.25'"), kRecords - 1);
        EXPECT_EQ(rows("SELECT data_type FROM duckdb_columns() WHERE table_name = 'T' ORDER BY column_index"),
                  QStringList({"DECIMAL(18,0)", "DECIMAL(38,2)"}));
        // Read once: the share read only grows, to the whole document, and the pieces are delivered in file order.
        ASSERT_GE(shares.size(), size_t(4));
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
        EXPECT_EQ(shares.back(), 1.0);
        EXPECT_TRUE(std::adjacent_find(delivered.begin(), delivered.end(), std::greater_equal<>()) == delivered.end());
        EXPECT_EQ(c.steps.pieceReading.workers > 0, !delivered.empty());

        // Stopped well past the widened amount (at 30 % of the document): the old table stays as it was.
        manager.execute("CREATE OR REPLACE TABLE T AS SELECT 'old' AS c0");
        shares.clear();
        steps.shouldStop = [&] { return !shares.empty() && shares.back() > 0.6; };
        EXPECT_EQ(failureOf([&] { importJsonDocumentToDuckDb(manager, config, doc, fileMessages(), steps); }),
                  "Query cancelled by user.");
        EXPECT_EQ(rows("SELECT * FROM T"), QStringList{"old"});
        manager.execute("DROP TABLE T");
    }
}
