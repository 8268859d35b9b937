#include "../project/project_fixture.h"
#include "importers/csv/csv_engine_columns.h"
#include "importers/csv/csv_import_sql.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/csv/csv_importer.h"
#include "importers/importer_registry.h"
#include "importers/local_import_file.h"
#include "importers/parquet/parquet_import_sql.h"
#include "importers/parquet/parquet_importer.h"
#include "commands/kto_application_command_runner.h"
#include "model/task/raruzaziz_task.h"
#include "support/test_files.h"
#include "support/failure_of.h"

#include <QDateTime>
#include <QFile>
#include <thread>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

using test::failureOf;

class ImporterTest : public ProjectFixture {
protected:
    QString write(const QString &name, const QByteArray &bytes) {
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
    bool tableExists(const QString &name) {
        return count("SELECT count(*) FROM duckdb_tables() WHERE table_name = ?", {name}) > 0;
    }
    qint64 metadataRows(const QString &name) {
        return count("SELECT count(*) FROM kto_meta.table_metadata WHERE table_name = ?", {name});
    }
};

// The names are read once per version of a file: a file rewritten between two imports is read again, also when
// it keeps its size, on the project's connection as on an engine of its own.
TEST_F(ImporterTest, CsvColumnNamesFollowTheFileAsItIsRewritten) {
    const QString path = write("names.csv", "a,b\n1,2\n");
    EXPECT_EQ(readCsvEngineColumnNames(manager, path, ",", 0), (QStringList{"a", "b"}));
    EXPECT_EQ(readCsvEngineColumnNames(path, ",", 0), (QStringList{"a", "b"}));
    write("names.csv", "x,y,z\n1,2,3\n");
    EXPECT_EQ(readCsvEngineColumnNames(manager, path, ",", 0), (QStringList{"x", "y", "z"}));
    write("names.csv", "p,q,r\n4,5,6\n");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(readCsvEngineColumnNames(path, ",", 0), (QStringList{"p", "q", "r"}));
    EXPECT_EQ(readCsvEngineColumnNames(manager, path, ",", 1), (QStringList{"4", "5", "6"}));
}

TEST(LocalImportFile, OnlyLocalFilesReachTheEngine) {
    QTemporaryDir dir;
    QFile(dir.filePath("a.csv")).open(QIODevice::WriteOnly);
    EXPECT_EQ(failureOf([&] { requireLocalImportFile("CSV", dir.filePath("a.csv")); }), "no failure");
    EXPECT_EQ(failureOf([&] { requireLocalImportFile("CSV", "https://example.org/a.csv"); }),
              "CSV import reads local files only, not addresses: https://example.org/a.csv");
    EXPECT_EQ(failureOf([&] { requireLocalImportFile("Parquet", " s3://bucket/a.parquet"); }),
              "Parquet import reads local files only, not addresses:  s3://bucket/a.parquet");
    EXPECT_EQ(failureOf([&] { requireLocalImportFile("CSV", dir.path()); }),
              ("CSV import needs a file, not a folder: " + dir.path()).toStdString());
    EXPECT_EQ(failureOf([&] { requireLocalImportFile("CSV", "/no/such.csv"); }),
              "CSV file does not exist: /no/such.csv\nPlease ensure the file is available.");
    EXPECT_FALSE(isUrlLikePath("C:/data/a.csv")); // a drive letter is no scheme
    EXPECT_EQ(localFileReadPattern("/d/a[1]*?.csv"), "/d/a[[]1][*][?].csv");
}

TEST_F(ImporterTest, GlobCharactersNameOneFile) {
    // "a[1].csv" must never read "a1.csv", nor "a*.csv" every file.
    const QString literal = write("a[1].csv", "who\nliteral\n");
    write("a1.csv", "who\nother\nother\n");
    ImportRequest request{
        .kind = "CSV", .tableName = "T", .configuration = encodeCsvImportTaskInputData(literal, ",", 0)};
    EXPECT_EQ(CsvImporter().import(manager, request).rowCount, 1);
    EXPECT_EQ(rows("SELECT * FROM T"), QStringList{"literal"});
    request.columns = ImportColumnModel({"who"});
    CsvImporter().import(manager, request);
    EXPECT_EQ(rows("SELECT * FROM T"), QStringList{"literal"});
    EXPECT_EQ(readCsvEngineColumnNames(literal, ",", 0), QStringList{"who"});
    const QString star = write("a*.csv", "who\nstar\n");
    EXPECT_EQ(
        CsvImporter()
            .import(manager,
                    {.kind = "CSV", .tableName = "S", .configuration = encodeCsvImportTaskInputData(star, ",", 0)})
            .rowCount,
        1);
    manager.execute("COPY (SELECT 7 AS n) TO '" + dir.filePath("p[1].parquet") + "' (FORMAT parquet)");
    manager.execute("COPY (SELECT 8 AS n UNION ALL SELECT 9) TO '" + dir.filePath("p1.parquet") + "' (FORMAT parquet)");
    ParquetImporter().import(manager,
                             {.kind = "PARQUET",
                              .tableName = "P",
                              .configuration = encodeParquetImportTaskInputData(dir.filePath("p[1].parquet"))});
    EXPECT_EQ(rows("SELECT * FROM P"), QStringList{"7"});
}

TEST_F(ImporterTest, DelimitersLongerThanTheEngineTakesAreRefused) {
    const QString file = write("d.csv", "a€€b\n1€€2\n");
    const std::string refusal = "The CSV delimiter \"€€\" is longer than the engine accepts (at most 4 bytes).";
    EXPECT_EQ(failureOf([&] { buildCreateOrReplaceTableFromCsvSql({}, "€€", file, 0, "T"); }), refusal);
    EXPECT_EQ(failureOf([&] {
                  CsvImporter().import(manager, {.kind = "CSV",
                                                 .tableName = "T",
                                                 .configuration = encodeCsvImportTaskInputData(file, "€€", 0),
                                                 .columns = ImportColumnModel({"a"})});
              }),
              refusal);
    EXPECT_FALSE(tableExists("T"));
    EXPECT_EQ(csvDelimiterEngineError("::::"), std::nullopt); // four bytes is the limit
    EXPECT_NE(csvDelimiterEngineError(":::::"), std::nullopt);
    EXPECT_EQ(csvDelimiterEngineError("€"), std::nullopt);
}

TEST_F(ImporterTest, DuplicateHeadersImportEveryColumnsOwnData) {
    const QString file = write("dup.csv", "id,id,ID\n1,2,3\n4,5,6\n");
    ImportColumnModel columns({"id", "id", "ID"}); // as a wizard splitting the header would name them
    columns.setType(1, "numeric");
    columns.setDecimals(1, 0);
    const ImportOutcome outcome =
        CsvImporter().import(manager, {.kind = "CSV",
                                       .tableName = "Dup",
                                       .configuration = encodeCsvImportTaskInputData(file, ",", 0),
                                       .columns = columns});
    EXPECT_EQ(outcome.rowCount, 2);
    EXPECT_EQ(rows("SELECT id, CAST(id_1 AS VARCHAR), ID_2 FROM Dup ORDER BY 1"), (QStringList{"1|2|3", "4|5|6"}));
    EXPECT_EQ(metadataRows("Dup"), 1);
}

TEST_F(ImporterTest, FailedOrCancelledLoadsLeaveNoTableAndNoMetadata) {
    // A row far past the engine's sample breaks the read part way through.
    QByteArray body = "a,b\n";
    for (int i = 0; i < 60000; ++i)
        body += QByteArray::number(i) + ",x\n";
    body += "1,2,3,4\n";
    const QString broken = write("broken.csv", body);
    const ImportRequest failing{.kind = "CSV",
                                .tableName = "Broken",
                                .configuration = encodeCsvImportTaskInputData(broken, ",", 0),
                                .columns = ImportColumnModel({"a", "b"})};
    EXPECT_NE(failureOf([&] { CsvImporter().import(manager, failing); }), "no failure");
    EXPECT_FALSE(tableExists("Broken"));
    EXPECT_EQ(metadataRows("Broken"), 0);

    ImportRequest stopped = failing;
    stopped.shouldStop = [] { return true; };
    EXPECT_EQ(failureOf([&] { CsvImporter().import(manager, stopped); }), "Query cancelled by user.");

    // Cancelled while the engine reads: a file large enough to be still loading when the cancel comes.
    QByteArray big = "n,text\n";
    for (int i = 0; i < 1500000; ++i)
        big += QByteArray::number(i) + ",some words to read\n";
    const QString large = write("large.csv", big);
    std::string failure;
    std::thread worker([&] {
        failure = failureOf([&] {
            CsvImporter().import(manager, {.kind = "CSV",
                                           .tableName = "Large",
                                           .configuration = encodeCsvImportTaskInputData(large, ",", 0),
                                           .columns = ImportColumnModel({"n", "text"})});
        });
    });
    while (!manager.hasActiveOperation() && failure.empty())
        std::this_thread::yield();
    manager.cancelActiveOperation();
    worker.join();
    EXPECT_NE(failure.find("cancelled"), std::string::npos) << failure;
    EXPECT_FALSE(tableExists("Large"));
    EXPECT_EQ(metadataRows("Large"), 0);
}

// A file whose writing never ended: good lines, then a run of NUL bytes. The engine drops such a tail without a
// word once the run fills one of its 32 MB reads, so the import is refused naming the line, and an existing
// table of that name stays. NUL bytes inside a value are the engine's to read and still import.
TEST_F(ImporterTest, ACsvEndingInARunOfNulBytesIsRefusedNamingTheLine) {
    QByteArray lines = "id,name\n";
    for (int i = 0; i < 30000; ++i)
        lines += QByteArray::number(i) + ",name " + QByteArray::number(i) + "\n";
    manager.execute("CREATE TABLE Tail AS SELECT 1 AS kept");
    const struct {
        QByteArray after; // what follows the run
        bool typed;
    } cases[] = {{"", true}, {"", false}, {"\r\n", true}, {"\n7,late\n", false}};
    for (const auto &c : cases) {
        const QString path = write("tail.csv", lines);
        {
            QFile file(path); // the run as a hole in the file, so the test writes no 33 MB
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(file.size() + (33 << 20)));
            file.seek(file.size());
            file.write(c.after);
        }
        const ImportRequest request{.kind = "CSV",
                                    .tableName = "Tail",
                                    .configuration = encodeCsvImportTaskInputData(path, ",", 0),
                                    .columns = c.typed ? ImportColumnModel({"id", "name"}) : ImportColumnModel()};
        EXPECT_EQ(failureOf([&] { CsvImporter().import(manager, request); }),
                  ("Line 30,002 of the CSV file \"" + path +
                   "\" holds only NUL bytes (from byte 487,789 on): the file is damaged there, or its writing never "
                   "ended. Nothing was imported.")
                      .toStdString())
            << c.after.toStdString() << c.typed;
        EXPECT_EQ(rows("SELECT * FROM Tail"), QStringList{"1"});
    }
    // A NUL among a value's text is refused too, naming its line, where the value came in holding it.
    const QString inside = write("inside.csv", QByteArray("id,name\n1,a\0b\n2,\"\0\"\n", 20));
    EXPECT_EQ(failureOf([&] {
                  CsvImporter().import(manager, {.kind = "CSV",
                                                 .tableName = "Inside",
                                                 .configuration = encodeCsvImportTaskInputData(inside, ",", 0),
                                                 .columns = ImportColumnModel({"id", "name"})});
              }),
              ("Line 2 of the CSV file \"" + inside +
               "\" holds a NUL byte (byte 12 of the file), which no text holds: the file is damaged there, or it is "
               "no delimited text. Nothing was imported.")
                  .toStdString());
}

// A line the engine cannot load (its limit of 2,000,000 bytes counts the line feed) is refused naming the line and
// its length, where the engine spoke of its buffer; the longest line it loads still imports.
TEST_F(ImporterTest, ACsvLineLongerThanTheEngineLoadsIsRefusedNamingIt) {
    for (const qint64 length : {qint64(1999999), qint64(2000000)}) {
        const QString path = write("long.csv", "id,name\n1," + QByteArray(length - 2, 'x') + "\n2,b\n");
        const ImportRequest request{.kind = "CSV",
                                    .tableName = "Long",
                                    .configuration = encodeCsvImportTaskInputData(path, ",", 0),
                                    .columns = ImportColumnModel({"id", "name"})};
        const std::string failure = failureOf([&] { CsvImporter().import(manager, request); });
        if (length < 2000000)
            EXPECT_EQ(failure, "no failure");
        else
            EXPECT_EQ(failure, ("Line 2 of the CSV file \"" + path +
                                "\" is 2,000,000 bytes long; a line may hold 1,999,999 bytes at most: a field in it is "
                                "far too long, or the file is no delimited text. Nothing was imported.")
                                   .toStdString());
    }
    EXPECT_EQ(rows("SELECT id FROM Long ORDER BY id"), (QStringList{"1", "2"}));
}

// What an import knows of the whole file is read once per version of it: a file rewritten in place between two
// imports, keeping its size but not its time of change, is judged as it now is, for its line ends and its NUL bytes.
TEST_F(ImporterTest, ACsvRewrittenBetweenImportsIsJudgedAsItNowIs) {
    const QString path = write("rewritten.csv", "id,name\n1,a\n2,b\n3,c\n");
    const auto rewrite = [&](const QByteArray &bytes, int seconds) {
        ASSERT_EQ(write("rewritten.csv", bytes), path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.size(), 20);
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime));
    };
    const auto imported = [&] {
        const ImportRequest request{.kind = "CSV",
                                    .tableName = "Rewritten",
                                    .configuration = encodeCsvImportTaskInputData(path, ",", 0),
                                    .columns = ImportColumnModel({"id", "name"})};
        const std::string failure = failureOf([&] { CsvImporter().import(manager, request); });
        return failure == "no failure" ? rows("SELECT id || name FROM Rewritten ORDER BY id").join(' ').toStdString()
                                       : failure;
    };
    EXPECT_EQ(imported(), "1a 2b 3c");
    rewrite("id,name\r\n1,d\n2,e\n3,f", 60); // CRLF and LF: read leniently, or not at all
    EXPECT_EQ(imported(), "1d 2e 3f");
    rewrite(QByteArray("id,name\n1,g\n2,\0\n3,h\n", 20), 120);
    EXPECT_EQ(imported(), ("Line 3 of the CSV file \"" + path +
                           "\" holds a NUL byte (byte 15 of the file), which no text holds: the file is damaged there, "
                           "or it is no delimited text. Nothing was imported.")
                              .toStdString());
    rewrite("id,name\n1,i\n2,j\n3,k\n", 180);
    EXPECT_EQ(imported(), "1i 2j 3k");
}

// A file wider than a table can be read back is refused before it loads, whether its columns are named by
// the import (before the engine reads their names) or detected by the engine; ignored columns do not count.
TEST_F(ImporterTest, ACsvWiderThanATableCanHoldIsRefusedBeforeItLoads) {
    QStringList names;
    for (int c = 0; c < 16001; ++c)
        names.append(QStringLiteral("c%1").arg(c));
    const QString path = write("wide.csv", names.join(',').toUtf8() + '\n' + QByteArray("1,").repeated(16000) + "1\n");
    ImportColumnModel typed(names);
    const std::string refusal = "The table \"Wide\" would have 16,001 columns, more than the 16,000 a table can hold "
                                "here. Import fewer columns: choose a narrower range of the source, or set the columns "
                                "you do not need to Ignore.";
    for (const ImportColumnModel &columns : {typed, ImportColumnModel()}) {
        const ImportRequest request{.kind = "CSV",
                                    .tableName = "Wide",
                                    .configuration = encodeCsvImportTaskInputData(path, ",", 0),
                                    .columns = columns};
        EXPECT_EQ(failureOf([&] { CsvImporter().import(manager, request); }), refusal) << columns.size();
        EXPECT_FALSE(tableExists("Wide"));
    }
    QList<CsvColumnImportSpec> specs = typed.csvSpecs();
    EXPECT_EQ(keptCsvColumns(specs), 16001);
    specs[7].typeKey = "Ignore";
    EXPECT_EQ(keptCsvColumns(specs), 16000);
}

TEST_F(ImporterTest, ParquetImportKeepsOrCastsColumnsByTheModel) {
    const QString file = dir.filePath("s.parquet");
    manager.execute("COPY (SELECT 1 AS id, '2.345' AS amount, 'x' AS note) TO '" + file + "' (FORMAT parquet)");
    ImportColumnModel columns({"id", "amount", "note"});
    columns.setType(0, "keep");
    columns.setType(1, "numeric");
    columns.setDecimals(1, 1);
    columns.setType(2, "ignore");
    const ImportOutcome outcome =
        ParquetImporter().import(manager, {.kind = "PARQUET",
                                           .tableName = "Sales",
                                           .configuration = encodeParquetImportTaskInputData(file),
                                           .columns = columns});
    EXPECT_EQ(outcome.rowCount, 1);
    EXPECT_EQ(rows("SELECT id, CAST(amount AS VARCHAR) FROM Sales"), QStringList{"1|2.3"});
    EXPECT_EQ(rows("SELECT count(*) FROM (DESCRIBE Sales)"), QStringList{"2"});
    EXPECT_EQ(failureOf([&] {
                  ParquetImporter().import(
                      manager,
                      {.kind = "PARQUET", .tableName = "W", .configuration = "PARQUET|http://example.org/a.parquet"});
              }),
              "Parquet import reads local files only, not addresses: http://example.org/a.parquet");
}

class RecordingImporter : public Importer {
public:
    QString kindName;
    ImportRequest seen;
    explicit RecordingImporter(QString kind) : kindName(std::move(kind)) {}
    QString kind() const override { return kindName; }
    ImportOutcome import(DuckDbManager &, const ImportRequest &request) override {
        seen = request;
        return {request.tableName, 3};
    }
};

TEST_F(ImporterTest, RegistryNamesWhatItLacksAndDispatchesWhatItHas) {
    EXPECT_EQ(ImporterRegistry::standard().kinds(),
              (QStringList{"CSV", "EXCEL", "GOOGLE_SHEETS", "JSON", "ODBC", "PARQUET", "PRINT_REPORT", "REST_API"}));
    ImporterRegistry registry;
    EXPECT_EQ(failureOf([&] { registry.require("REST_API"); }), "The REST API import is not available in this build.");
    EXPECT_EQ(failureOf([&] { registry.require("PRINT_REPORT"); }),
              "The print report import is not available in this build.");

    // A flow's application-side import goes to its kind's importer, into the task's output table.
    auto json = std::make_shared<RecordingImporter>("JSON");
    registry.add(json);
    RaruzazizTask task({.id = "j",
                        .type = "Import Data",
                        .name = "Rows",
                        .icon = {},
                        .position = QPointF(),
                        .inputData = "JSON",
                        .outputTableName = "People"});
    registry.runImport(manager, task, "JSON", "{\"filePath\":\"p.json\"}", QString("F"), "DO FLOW");
    EXPECT_EQ(json->seen.tableName, "People");
    EXPECT_EQ(json->seen.source, "DO FLOW");
    EXPECT_EQ(json->seen.configuration, "{\"filePath\":\"p.json\"}");
    EXPECT_EQ(json->seen.flowId, QString("F"));

    // The interpreter's import commands reach the same registry.
    KtoApplicationCommandRunner commands({}, &registry);
    const ApplicationCommandContext context{
        .manager = manager,
        .label = "KTO IMPORT JSON",
        .payload = "IMPORT JSON INTO \"Out\" FROM CONFIG '{\"filePath\":\"{{vDir}}/p.json\"}';",
        .source = "SQL Script",
        .resolveValue = [](const QString &text) { return QString(text).replace("{{vDir}}", "/d"); }};
    const ApplicationCommandOutcome outcome = commands.run(context);
    EXPECT_EQ(outcome.rows, 3);
    EXPECT_EQ(outcome.summary, "KTO IMPORT JSON completed (3 rows)");
    EXPECT_EQ(json->seen.tableName, "Out");
    EXPECT_EQ(json->seen.resolveValue(json->seen.configuration), "{\"filePath\":\"/d/p.json\"}");
    ApplicationCommandContext rest = context;
    rest.label = "KTO IMPORT REST API";
    rest.payload = "IMPORT REST API INTO \"R\" FROM CONFIG '{}';";
    EXPECT_EQ(failureOf([&] { commands.run(rest); }),
              "IMPORT REST API cannot run: the REST API importer is not available in this build.");
}

} // namespace
