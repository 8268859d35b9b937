// Runs of the real program on a disk that is full: a small file system of its own is mounted for the
// project, so the engine's writes and the command log's meet a real "No space left on device".

#include "importers/csv/csv_import_task_encoding.h"
#include "model/flow/flow_document.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/batch_environment.h"
#include "support/test_paths.h"
#include "text/json.h"
#include "text/readable_message.h"
#include "xlsx/xlsx_workbook_writer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <cmath>
#include <memory>
#include <gtest/gtest.h>

using namespace kto;

namespace {

struct Outcome {
    int code = -1;
    QString out;
};

class FullDiskBatchTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString disk;
    QString project;
    bool mounted = false;

    void SetUp() override {
        disk = dir.filePath("disk");
        QDir().mkpath(disk);
        mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=16m", "tmpfs", disk}) == 0;
        if (!mounted)
            GTEST_SKIP() << "this machine does not let the test mount a small file system";
        project = QDir(disk).filePath("P.kto");
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("CREATE TABLE Sales AS SELECT * FROM (VALUES (1, 5), (2, 30), (3, 20)) v(Id, Amount)");
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, updated_at) VALUES (?, ?, ?, ?)",
                        {"s1", "Read", "SELECT * FROM Sales;", "2024-01-01"});
        copySources();
        const QString csv = dir.filePath("big.csv");
        const RaruzazizTask import({.id = "i",
                                    .type = "Import Data",
                                    .name = "Import",
                                    .icon = {},
                                    .position = QPointF(0, 0),
                                    .inputData = encodeCsvImportTaskInputData(csv, ",", 0),
                                    .outputTableName = "Big"});
        const Json flow = FlowDocument::build({.tasks = {import}}, FlowSaveMode::quindle);
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES (?, ?, ?)",
                        {"f1", "Load", dumpJson(flow)});
        const QString json = dir.filePath("big.json");
        RaruzazizTask fed({.id = "j",
                           .type = "Import Data",
                           .name = "Feed",
                           .icon = {},
                           .position = QPointF(0, 0),
                           .inputData = "JSON",
                           .outputTableName = "Feed"});
        fed.jsonImportJson = dumpJson(Json{{"filePath", toStd(json)},
                                           {"tableName", "Feed"},
                                           {"columnNames", Json::array({"Id", "Name"})},
                                           {"columnTypes", Json::array({"string", "string"})}});
        fed.outputFieldList = {AclField("Id", "Character", 1, 5), AclField("Name", "Character", 2, 5)};
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES (?, ?, ?)",
                        {"f2", "Json", dumpJson(FlowDocument::build({.tasks = {fed}}, FlowSaveMode::quindle))});
        const QString xlsx = dir.filePath("big.xlsx");
        RaruzazizTask book({.id = "x",
                            .type = "Import Data",
                            .name = "Book",
                            .icon = {},
                            .position = QPointF(0, 0),
                            .inputData = "EXCEL",
                            .outputTableName = "Book"});
        book.excelImportJson = dumpJson(Json{{"filePath", toStd(xlsx)},
                                             {"sheetName", "Sheet1"},
                                             {"tableName", "Book"},
                                             {"useFirstRowAsHeader", true},
                                             {"columnNames", Json::array({"Id", "Name"})},
                                             {"columnTypes", Json::array({"string", "string"})}});
        book.outputFieldList = {AclField("Id", "Character", 1, 5), AclField("Name", "Character", 2, 5)};
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES (?, ?, ?)",
                        {"f3", "Book", dumpJson(FlowDocument::build({.tasks = {book}}, FlowSaveMode::quindle))});
        manager.execute("CHECKPOINT");
        manager.closeProject();
    }

    // The three large sources are the same in every case, and writing them took most of a case's time under the
    // sanitizers: the suite writes them once and each case copies them into its own folder, where it may remove
    // them.
    static inline std::unique_ptr<QTemporaryDir> sources;

    static void TearDownTestSuite() { sources.reset(); }

    void copySources() {
        if (!sources) {
            sources = std::make_unique<QTemporaryDir>();
            writeSources(*sources);
        }
        for (const QString name : {"big.csv", "big.json", "big.xlsx"})
            ASSERT_TRUE(QFile::copy(sources->filePath(name), dir.filePath(name)));
    }

    static void writeSources(const QTemporaryDir &dir) {
        QByteArray csv = "Id,Name\n";
        QByteArray json = "[";
        for (int i = 0; i < 200000; ++i) {
            const QByteArray n = QByteArray::number(i);
            csv.append(n).append(",Name number ").append(n).append(" of many\n");
            json.append(i ? "," : "").append("{\"Id\": ").append(n).append(", \"Name\": \"Name number ");
            json.append(n).append(" of many\"}");
        }
        json.append("]");
        XlsxSheetData sheet;
        sheet.header = {"Id", "Name"};
        for (int i = 0; i < 100000; ++i)
            sheet.rows.append({i, QStringLiteral("Name number %1 of many").arg(i)});
        const std::pair<const char *, QByteArray> files[] = {
            {"big.csv", csv}, {"big.json", json}, {"big.xlsx", writeXlsxSheet(std::nullopt, "Sheet1", sheet).bytes}};
        for (const auto &[name, bytes] : files) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
    }

    void TearDown() override {
        if (mounted)
            QProcess::execute("umount", {"-l", disk});
    }

    // Fills the disk but for `left` bytes.
    void fill(qint64 left) {
        QFile filler(QDir(disk).filePath("filler"));
        filler.open(QIODevice::WriteOnly);
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {}
        filler.close();
        if (left > 0)
            QFile::resize(filler.fileName(), std::max<qint64>(0, filler.size() - left));
    }

    Outcome run(const QStringList &arguments, const QString &path = {}) {
        QProcess process;
        process.setProcessEnvironment(kto::test::batchEnvironment(dir.path()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(kto::test::korvelBinary(),
                      QStringList{path.isEmpty() ? project : path} + arguments + QStringList{"--batch"});
        if (!process.waitForFinished(60000))
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }
};

// With the disk filled but for a few pages, each import of a flow and a plain query: a run that ends well has its
// log row, one that fails says first that the disk is full, with no stack of the engine's, leaves no table behind,
// and keeps the failure in the command log where the disk still takes that row.
TEST_F(FullDiskBatchTest, NothingRunsUnloggedAndAFullDiskIsSaidPlainly) {
    const struct {
        QStringList arguments;
        QString command; // what the log row of the work holds
        QString table;   // what the work makes; empty for none
    } works[] = {
        {{"--run-flow", "Load"}, "CREATE OR REPLACE TABLE main.\"Big\"", "Big"},
        {{"--run-flow", "Json"}, "IMPORT JSON INTO \"Feed\"", "Feed"},
        {{"--run-flow", "Book"}, "IMPORT EXCEL INTO \"Book\"", "Book"},
        {{"--run-script", "Read"}, "SELECT * FROM Sales", ""},
    };
    for (const qint64 left : {qint64(4) << 10, qint64(8) << 10, qint64(16) << 10, qint64(64) << 10}) {
        for (const auto &work : works) {
            const std::string trace =
                QString("%1 bytes left, %2").arg(left).arg(work.arguments.join(' ')).toStdString();
            SCOPED_TRACE(trace);
            fill(left);
            const Outcome outcome = run(work.arguments);
            ASSERT_TRUE(QFile::remove(QDir(disk).filePath("filler")));
            DuckDbManager manager;
            manager.openProject(project);
            const ResultRows rows = manager.query(
                "SELECT status, coalesce(error_message, '') FROM kto_meta.command_log WHERE contains(command_text, ?)",
                {work.command});
            const QStringList statuses = [&] {
                QStringList out;
                for (const ResultRow &row : rows)
                    out.append(row.values().at(0).toString());
                return out;
            }();
            const bool made =
                !work.table.isEmpty() &&
                !manager.query("SELECT 1 FROM duckdb_tables() WHERE table_name = ?", {work.table}).isEmpty();
            manager.execute("DELETE FROM kto_meta.command_log");
            if (made)
                manager.execute("DROP TABLE main." + work.table);
            manager.closeProject();
            EXPECT_FALSE(outcome.out.contains("Stack Trace")) << outcome.out.toStdString();
            // The log's warnings say what the disk refused, in the user's words: no engine class of error, and no
            // rollback of a transaction the refused commit had already ended.
            for (const QString &line : outcome.out.split('\n'))
                if (line.startsWith("Warning:"))
                    for (const char *raw : {"TransactionContext", "DuckDbException", "cannot rollback"})
                        EXPECT_FALSE(line.contains(raw)) << line.toStdString();
            if (outcome.code == 0) {
                EXPECT_EQ(statuses, QStringList{"success"}) << "work that ran has its log row";
                continue;
            }
            EXPECT_TRUE(outcome.out.contains(kDiskFull)) << outcome.out.toStdString();
            EXPECT_FALSE(outcome.out.contains("completed successfully")) << outcome.out.toStdString();
            EXPECT_FALSE(made) << "a failed import leaves no table";
            // A query that ran before its log row was refused has that row, as it ended, from the next open on.
            if (!work.table.isEmpty() ||
                !outcome.out.contains("The command log or the table metadata could not be written to the project file"))
                EXPECT_FALSE(statuses.contains("success")) << outcome.out.toStdString();
            // The failure is kept in the command log, or the run says that the log could not take it.
            if (!outcome.out.contains("Warning: The command log could not take the entry of a statement, so the "
                                      "log lacks it: " +
                                      kDiskFull))
                EXPECT_EQ(statuses, QStringList{"error"}) << outcome.out.toStdString();
        }
    }
}

// A close whose checkpoint the full disk refused leaves the run's work in the write-ahead log, and beside it the lock
// file that tells the next open the log is this project's: the run says both stay, and no lock file stays without
// its log. The next open, with room, applies the log and leaves neither.
TEST_F(FullDiskBatchTest, ALockFileStaysOnlyWithTheLogItVouchesForAndIsSaid) {
    {
        DuckDbManager manager;
        manager.openProject(project);
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, updated_at) VALUES (?, ?, ?, ?)",
                        {"s2", "Grow", "CREATE TABLE Grown AS SELECT range AS id FROM range(40000);", "2024-01-01"});
        manager.closeProject();
    }
    const QString lock = QDir(disk).filePath(".P.kto.lock");
    int leftBehind = 0;
    for (const qint64 left : {qint64(300) << 10, qint64(600) << 10, qint64(2) << 20}) {
        SCOPED_TRACE(QString("%1 bytes left").arg(left).toStdString());
        fill(left);
        const Outcome grown = run({"--run-script", "Grow"});
        ASSERT_TRUE(QFile::remove(QDir(disk).filePath("filler")));
        const bool logLeft = QFile::exists(project + ".wal");
        EXPECT_EQ(QFile::exists(lock), logLeft) << grown.out.toStdString();
        EXPECT_EQ(grown.out.contains("WARNING: The project's closing checkpoint could not be written (is the disk "
                                     "full?): the run's committed work is in its write-ahead log \"" +
                                     project +
                                     ".wal\", which the next open of the project applies; until then the "
                                     "lock file \"" +
                                     lock + "\" stays beside it"),
                  logLeft)
            << grown.out.toStdString();
        leftBehind += logLeft ? 1 : 0;
        const Outcome read = run({"--run-script", "Read"});
        EXPECT_EQ(read.code, 0) << read.out.toStdString();
        EXPECT_FALSE(QFile::exists(lock));
        EXPECT_FALSE(QFile::exists(project + ".wal"));
        DuckDbManager manager;
        manager.openProject(project);
        manager.execute("DROP TABLE IF EXISTS Grown");
        manager.closeProject();
    }
    EXPECT_GT(leftBehind, 0) << "no close met the full disk";
}

// An import the application carries out before the flow's SQL (JSON here) that fails keeps its error row in the
// command log, as a failed statement does.
TEST_F(FullDiskBatchTest, AFlowsFailedImportKeepsItsErrorRow) {
    ASSERT_TRUE(QFile::remove(dir.filePath("big.json")));
    const Outcome outcome = run({"--run-flow", "Json"});
    EXPECT_EQ(outcome.code, 1) << outcome.out.toStdString();
    DuckDbManager manager;
    manager.openProject(project);
    const ResultRows rows = manager.query("SELECT status, error_message FROM kto_meta.command_log WHERE "
                                          "contains(command_text, 'IMPORT JSON INTO \"Feed\"') AND flow_id = 'f2'");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().values().at(0).toString(), "error");
    EXPECT_TRUE(rows.first().values().at(1).toString().contains("big.json"))
        << rows.first().values().at(1).toString().toStdString();
}

// A checkpoint of a plain engine client cuts the blocks it freed off the end of the file while its header still
// counts them; a CREATE TABLE on a full disk then writes into them and leaves the file ending inside one. The engine
// opens that file whole, so it is no damaged project once the disk has room again.
TEST_F(FullDiskBatchTest, AFileTheEngineOpensWholeAfterAFullDiskIsNotCalledDamaged) {
    const auto plainClient = [this](const QStringList &statements) {
        QProcess engine;
        engine.start(kto::test::toolsDir() + "/engine-open/kto_engine_open", QStringList{project} + statements);
        EXPECT_TRUE(engine.waitForFinished(60000));
        return std::pair{engine.exitCode(), QString::fromUtf8(engine.readAllStandardOutput())};
    };
    EXPECT_EQ(plainClient({"CREATE TABLE scratch AS SELECT range AS id, md5(range::VARCHAR) AS h FROM range(300000)",
                           "CHECKPOINT", "DROP TABLE scratch", "CHECKPOINT"}),
              std::pair(0, QString("wrote\n")));
    {
        DuckDbManager manager;
        manager.openProject(project);
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, updated_at) VALUES (?, ?, ?, ?)",
                        {"s2", "Grow",
                         "CREATE TABLE Grown AS SELECT range AS id, md5(range::VARCHAR) AS h FROM range(400000);",
                         "2024-01-01"});
        manager.closeProject(/*skipCheckpoint=*/true); // the plain client's checkpoint stays the last
    }
    // What the plain client's checkpoint left: fewer blocks in the file than its header counts.
    const auto blocks = [this] {
        QFile file(project);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(3 * 4096);
        const auto field = [&head](qsizetype at) { return qFromLittleEndian<quint64>(head.constData() + at); };
        const bool first = field(4096 + 8) >= field(2 * 4096 + 8);
        const quint64 counted = field((first ? 4096 : 2 * 4096) + 32);
        return std::pair{double(file.size() - 3 * 4096) / (256 * 1024), counted};
    };
    ASSERT_LT(blocks().first, double(blocks().second));

    fill(3'000'000);
    const Outcome grown = run({"--run-script", "Grow"});
    ASSERT_TRUE(QFile::remove(QDir(disk).filePath("filler")));
    EXPECT_TRUE(grown.out.contains(kDiskFull)) << grown.out.toStdString();
    const auto [inFile, counted] = blocks();
    ASSERT_NE(inFile, std::floor(inFile)) << "the file ends inside a block";
    ASSERT_LT(inFile, double(counted));

    // A copy held by a plain engine client is in use, not damaged.
    const QString copy = dir.filePath("held.kto");
    ASSERT_TRUE(QFile::copy(project, copy));
    QProcess holder;
    holder.start(kto::test::toolsDir() + "/engine-open/kto_engine_open",
                 {copy, "SELECT sum(hash(range)) FROM range(300000000)"});
    ASSERT_TRUE(holder.waitForStarted());
    QThread::msleep(500);
    const Outcome held = run({"--run-script", "Read"}, copy);
    EXPECT_EQ(held.code, 3) << held.out.toStdString();
    EXPECT_FALSE(held.out.contains("damaged")) << held.out.toStdString();
    ASSERT_TRUE(holder.waitForFinished(120000));
    EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardOutput().toStdString();

    const Outcome read = run({"--run-script", "Read"});
    EXPECT_EQ(read.code, 0) << read.out.toStdString();
    EXPECT_FALSE(read.out.contains("damaged")) << read.out.toStdString();
    EXPECT_TRUE(read.out.contains("completed successfully")) << read.out.toStdString();
    EXPECT_EQ(plainClient({"SELECT count(*) FROM Sales"}), std::pair(0, QString("wrote\n")));
    DuckDbManager manager;
    manager.openProject(project);
    EXPECT_EQ(manager.query("SELECT count(*) AS n FROM Sales").first().value("n").toLongLong(), 3);
    EXPECT_EQ(manager.query("SELECT status FROM kto_meta.command_log WHERE command_text = 'SELECT * FROM Sales'")
                  .first()
                  .value("status")
                  .toString(),
              "success");
    manager.closeProject();
}

// A flow's import stopped by the disk, whose end the command log could not take then: the next open says which run
// stopped at which task and what of it was not kept, and the log holds the failed statement's row from then on. The
// reopen is a second run of the program, which prints what the open says; a third says nothing more.
TEST_F(FullDiskBatchTest, TheOpenAfterARunTheDiskStoppedSaysWhatWasLost) {
    const struct {
        qint64 left;
        bool oldTable; // Big holds three rows before the run
        QString lost;  // what the open says of the table
    } cases[] = {
        {qint64(64) << 10, false, "no table \"Big\" was made."},
        {qint64(512) << 10, true, "table \"Big\" is as it was before."},
        {qint64(1) << 20, false, "no table \"Big\" was made."},
        {qint64(2) << 20, false, "no table \"Big\" was made."},
        {qint64(3) << 20, true, "table \"Big\" is as it was before."},
    };
    int stopped = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(QString("%1 bytes left").arg(c.left).toStdString());
        if (c.oldTable) {
            DuckDbManager manager;
            manager.openProject(project);
            manager.execute(
                "CREATE TABLE Big AS SELECT * FROM (VALUES ('1', 'a'), ('2', 'b'), ('3', 'c')) v(Id, Name)");
            manager.closeProject();
        }
        fill(c.left);
        const Outcome load = run({"--run-flow", "Load"});
        ASSERT_TRUE(QFile::remove(QDir(disk).filePath("filler")));
        const Outcome reopen = run({"--run-script", "Read"});
        const Outcome again = run({"--run-script", "Read"});
        DuckDbManager manager;
        manager.openProject(project);
        const ResultRows failed =
            manager.query("SELECT flow_id, step_id, error_message FROM kto_meta.command_log WHERE status = 'error' AND "
                          "contains(command_text, 'CREATE OR REPLACE TABLE main.\"Big\"')");
        const ResultRows big = manager.query("SELECT count(*) AS n FROM duckdb_tables() WHERE table_name = 'Big'");
        const qint64 bigRows = big.first().value("n").toLongLong() > 0
                                   ? manager.query("SELECT count(*) AS n FROM Big").first().value("n").toLongLong()
                                   : -1;
        manager.execute("DELETE FROM kto_meta.command_log");
        manager.execute("DROP TABLE IF EXISTS main.Big");
        manager.closeProject();
        if (load.code == 0)
            continue; // the disk had room enough after all
        ++stopped;
        EXPECT_EQ(load.code, 5) << load.out.toStdString();
        EXPECT_TRUE(load.out.contains(kDiskFull)) << load.out.toStdString();
        EXPECT_EQ(reopen.code, 0) << reopen.out.toStdString();
        EXPECT_TRUE(reopen.out.contains("WARNING: The last run of flow \"Load\" stopped on a full disk before the "
                                        "command log could take how it ended; the log has it now. Its task \"Import\" "
                                        "did not finish: the import into \"Big\" failed, so none of it was kept: " +
                                        c.lost))
            << reopen.out.toStdString();
        EXPECT_FALSE(again.out.contains("WARNING:")) << again.out.toStdString();
        EXPECT_EQ(bigRows, c.oldTable ? 3 : -1);
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.first().values().at(0).toString(), "f1");
        EXPECT_EQ(failed.first().values().at(1).toString(), "Import");
        EXPECT_TRUE(failed.first().values().at(2).toString().startsWith(kDiskFull))
            << failed.first().values().at(2).toString().toStdString();
    }
    EXPECT_GT(stopped, 0) << "no run met the full disk";

    // A disk too full for the journal's first line: the open can only say that the log may lack entries.
    fill(qint64(4) << 10);
    const Outcome refused = run({"--run-flow", "Load"});
    ASSERT_TRUE(QFile::remove(QDir(disk).filePath("filler")));
    EXPECT_EQ(refused.code, 5) << refused.out.toStdString();
    EXPECT_TRUE(refused.out.contains("Warning: The command log journal cannot be written"))
        << refused.out.toStdString();
    const Outcome opened = run({"--run-script", "Read"});
    EXPECT_TRUE(opened.out.contains("WARNING: The command log may lack entries of the last session: the disk was full, "
                                    "so the journal that keeps them until the project file has them could not take "
                                    "them all."))
        << opened.out.toStdString();
    EXPECT_FALSE(run({"--run-script", "Read"}).out.contains("WARNING:"));

    // With room, the run ends cleanly: nothing is left for the next open to say.
    const Outcome load = run({"--run-flow", "Load"});
    EXPECT_EQ(load.code, 0) << load.out.toStdString();
    EXPECT_FALSE(QFile::exists(project + ".cmdlog"));
    const Outcome reopen = run({"--run-script", "Read"});
    EXPECT_EQ(reopen.code, 0) << reopen.out.toStdString();
    EXPECT_FALSE(reopen.out.contains("WARNING:")) << reopen.out.toStdString();
}

} // namespace
