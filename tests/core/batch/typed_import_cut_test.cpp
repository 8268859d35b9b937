// A typed import of a saved flow from a CSV and from a Parquet file, run by the real program and cut while it loads:
// by SIGKILL, by SIGTERM as a scheduler's time limit sends it, and by a full disk. Whenever it is cut, the project
// opened afterwards holds the old table or the whole new one with every amount, the one past 18 digits too, never a
// table that lost an amount.

#include "engine/database.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/parquet/parquet_import_sql.h"
#include "model/flow/flow_document.h"
#include "project/command_log_journal.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/batch_environment.h"
#include "support/slow_build.h"
#include "support/test_paths.h"
#include "text/json.h"
#include "text/readable_message.h"
#include "text/sql_text.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// Each cut is another run of the whole load. An instrumented build loads a share of the rows and cuts at steps of the
// same share (below): as many moments of the load, at a share of its cost; the wide amount still lies far past any
// sample the reader types by.
constexpr qint64 kRows = 600'000 / test::kSlowBuildFactor;
constexpr qint64 kWideRow = kRows - 10; // the id of the row whose amount has 24 digits
const char *const kWideAmount = "123456789012345678901234.56";

// The source the flow imports: a CSV, or a Parquet file whose amounts are texts as in the CSV.
enum class Source { csv, parquet };

class TypedImportCutTest : public ::testing::TestWithParam<Source> {
protected:
    QTemporaryDir dir;
    QString project;
    QString source;

    bool parquet() const { return GetParam() == Source::parquet; }
    // The engine's reader the load calls, which names its row in the journal and the command log.
    QString reader() const { return parquet() ? "read_parquet" : "read_csv"; }

    void SetUp() override {
        project = dir.filePath("P.kto");
        source = dir.filePath(parquet() ? "big.parquet" : "big.csv");
        Database database;
        Connection connection(database);
        connection.execute(QStringLiteral("COPY (SELECT i AS id, 'Customer ' || (i % 997) AS customer, CASE WHEN i = "
                                          "%1 THEN '%2' ELSE (((i * 7919) % 100000) / 100.0)::VARCHAR END AS amount, "
                                          "'R' || (i % 17) AS region FROM range(%3) t(i)) TO %4 (%5)")
                               .arg(kWideRow)
                               .arg(QLatin1String(kWideAmount))
                               .arg(kRows)
                               .arg(duckDbSqlStringLiteral(source))
                               .arg(parquet() ? "FORMAT parquet" : "FORMAT csv, HEADER"));
    }

    // A project whose table Big holds three rows, and a flow that imports the source into Big with typed amounts.
    void writeProject() {
        QFile::remove(project);
        QFile::remove(project + ".wal");
        QFile::remove(CommandLogJournal::pathFor(project));
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("CREATE TABLE Big AS SELECT * FROM (VALUES (1, 5.00), (2, 6.00), (3, 7.00)) v(id, amount)");
        RaruzazizTask task({.id = "i",
                            .type = "Import Data",
                            .name = "Import big",
                            .icon = {},
                            .position = QPointF(0, 0),
                            .inputData = parquet() ? encodeParquetImportTaskInputData(source)
                                                   : encodeCsvImportTaskInputData(source, ",", 0),
                            .outputTableName = "Big"});
        const QStringList names{"id", "customer", "amount", "region"};
        const QStringList types{"Numeric", "Character", "Numeric", "Character"};
        for (qsizetype i = 0; i < names.size(); ++i)
            task.outputFieldList.append(AclField(names[i], types[i], int(i + 1), 24, names[i] == "amount" ? 2 : 0));
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f', 'Big', ?)",
                        {dumpJson(FlowDocument::build({.tasks = {task}}, FlowSaveMode::quindle))});
        manager.closeProject();
    }

    struct Run {
        bool cut = false;
        int code = -1;
        QString out;
    };

    // Starts the run on one processor (the engine's pool follows it, so the load lasts), waits until `ready` holds
    // while it runs, and cuts it with `cut`. False when the run ended before.
    Run runAndCut(const std::function<bool()> &ready, const std::function<void(QProcess &)> &cut) {
        QProcess process;
        process.setProcessEnvironment(test::batchEnvironment(dir.path()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("taskset", {"-c", "0", test::korvelBinary(), project, "--run-flow", "Big", "--batch"});
        EXPECT_TRUE(process.waitForStarted());
        const QDeadlineTimer deadline(120'000);
        while (!ready() && process.state() == QProcess::Running && !deadline.hasExpired())
            process.waitForFinished(5);
        const bool cutWhileRunning = process.state() == QProcess::Running;
        if (cutWhileRunning)
            cut(process);
        if (process.state() != QProcess::NotRunning)
            EXPECT_TRUE(process.waitForFinished(120'000));
        return {cutWhileRunning, process.exitCode(), QString::fromUtf8(process.readAll())};
    }

    bool journalHolds(const QString &text) const {
        QFile journal(CommandLogJournal::pathFor(project));
        return journal.open(QIODevice::ReadOnly) && journal.readAll().contains(text.toUtf8());
    }

    // The statuses of the load's rows in the command log.
    QStringList loadStatuses() const {
        DuckDbManager manager;
        manager.openProject(project);
        QStringList statuses;
        for (const ResultRow &row : manager.query(
                 "SELECT status FROM kto_meta.command_log WHERE contains(command_text, ?) ORDER BY log_id", {reader()}))
            statuses.append(row.values().first().toString());
        manager.closeProject();
        return statuses;
    }

    qint64 projectBytes() const { return QFileInfo(project).size() + QFileInfo(project + ".wal").size(); }

    // What the next open said.
    QStringList openWarnings;

    // What the next open finds in Big: "old" or "whole", else what is wrong.
    std::string bigAfterTheCut() {
        DuckDbManager manager;
        manager.openProject(project);
        openWarnings = manager.takeOpenWarnings();
        const QVariantList found =
            manager
                .query("SELECT count(*), count(amount), max(amount)::VARCHAR, "
                       "(SELECT column_type FROM (DESCRIBE Big) WHERE column_name = 'amount') FROM Big")
                .first()
                .values();
        manager.closeProject();
        if (found[0].toLongLong() == 3 && found[2].toString() == "7.00")
            return "old";
        if (found[0].toLongLong() == kRows && found[1].toLongLong() == kRows && found[2].toString() == kWideAmount &&
            found[3].toString() == "DECIMAL(38,2)")
            return "whole";
        return QStringLiteral("%1 rows, %2 amounts, largest %3, %4")
            .arg(found[0].toLongLong())
            .arg(found[1].toLongLong())
            .arg(found[2].toString(), found[3].toString())
            .toStdString();
    }
};

// Each kind of cut at each moment of the run: as the load's row is in the journal, and then each time the project has
// grown by another MB (the share of one the rows are), until a run ends before it is cut.
TEST_P(TypedImportCutTest, AKilledOrTerminatedImportLeavesTheOldTableOrTheWholeNewOne) {
    const qint64 step = (1 << 20) / test::kSlowBuildFactor;
    for (const bool terminate : {false, true}) {
        int cuts = 0;
        for (qint64 grown = -1;; grown += grown < 0 ? step + 1 : step) {
            SCOPED_TRACE(QStringLiteral("%1 once the project grew by %2 bytes")
                             .arg(terminate ? "SIGTERM" : "SIGKILL")
                             .arg(grown)
                             .toStdString());
            writeProject();
            const qint64 before = projectBytes();
            const Run run = runAndCut([&] { return journalHolds(reader()) && projectBytes() > before + grown; },
                                      [&](QProcess &process) { terminate ? process.terminate() : process.kill(); });
            const bool cut = run.cut;
            const std::string found = bigAfterTheCut();
            if (!cut) {
                EXPECT_EQ(found, "whole");
                break;
            }
            ++cuts;
            EXPECT_TRUE(found == "old" || found == "whole") << found;
            // A load cut short leaves no success in the log; SIGTERM stops it as Cancel does, with its error row.
            const QStringList statuses = loadStatuses();
            EXPECT_EQ(statuses.contains("success"), found == "whole") << statuses.join(',').toStdString();
            // A load the kill left unfinished is said to have kept nothing, the old table as it was.
            if (statuses == QStringList{"interrupted"}) {
                EXPECT_EQ(found, "old");
                EXPECT_TRUE(openWarnings.join('\n').endsWith("The import into \"Big\" did not finish, so none of it "
                                                             "was kept: table \"Big\" is as it was before."))
                    << openWarnings.join('\n').toStdString();
            }
            if (terminate) {
                // A load the stop cut short ends the run with 5; one that could no longer be stopped kept all of the
                // run's work, which a scheduler must not be told to run again.
                if (found == "whole" && run.code == 0)
                    EXPECT_TRUE(run.out.contains("WARNING: SIGTERM stopped nothing")) << run.out.toStdString();
                else
                    EXPECT_TRUE(run.code == 5 && run.out.contains("ERROR: The run was stopped by SIGTERM"))
                        << run.out.toStdString();
                EXPECT_EQ(statuses, QStringList{found == "whole" ? "success" : "error"});
            }
        }
        // The first cut meets the run on all but a very fast machine, or nothing was tried.
        EXPECT_GT(cuts, 0);
    }
}

} // namespace

namespace {

// The project on a small disk of its own, filled but for a little room each time: a run that ends well made the
// whole table; one the full disk stops says so, is no success, and leaves the old table.
TEST_P(TypedImportCutTest, AFullDiskLeavesTheOldTableOrTheWholeNewOneAndSaysSo) {
    const QString disk = dir.filePath("disk");
    QDir().mkpath(disk);
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=24m", "tmpfs", disk}) != 0)
        GTEST_SKIP() << "this machine does not let the test mount a small file system";
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {"-l", disk}); });
    project = QDir(disk).filePath("P.kto");
    const QString filler = QDir(disk).filePath("filler");
    for (const qint64 left :
         {qint64(256) << 10, qint64(1) << 20, qint64(2) << 20, qint64(4) << 20, qint64(8) << 20, qint64(16) << 20}) {
        SCOPED_TRACE(QStringLiteral("%1 bytes left").arg(left).toStdString());
        writeProject();
        {
            QFile fill(filler);
            ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
            const QByteArray block(1 << 16, 'x');
            while (fill.write(block) == block.size() && fill.flush()) {}
            fill.close();
            QFile::resize(filler, std::max<qint64>(0, QFileInfo(filler).size() - left));
        }
        const Run run = runAndCut([] { return false; }, [](QProcess &) {});
        ASSERT_TRUE(QFile::remove(filler));
        const std::string found = bigAfterTheCut();
        const QStringList statuses = loadStatuses();
        EXPECT_FALSE(run.out.contains("Stack Trace")) << run.out.toStdString();
        if (run.code == 0) {
            EXPECT_EQ(found, "whole");
            EXPECT_EQ(statuses, QStringList{"success"});
            continue;
        }
        EXPECT_EQ(run.code, 5) << run.out.toStdString();
        EXPECT_EQ(found, "old");
        EXPECT_TRUE(run.out.contains(kDiskFull)) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("completed successfully")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("ERROR: SQL execution stopped at task \"Import big\"")) << run.out.toStdString();
        if (run.out.contains("database has been invalidated"))
            EXPECT_TRUE(run.out.contains(kProjectGivenUp)) << run.out.toStdString();
        // The failed load has its row from the next open on: where the disk kept it out, that open put it there and
        // said what was lost.
        EXPECT_EQ(statuses, QStringList{"error"}) << run.out.toStdString();
        if (!openWarnings.isEmpty())
            EXPECT_EQ(openWarnings.join('\n').toStdString(),
                      "The last run of flow \"Big\" stopped on a full disk before the command log could take how it "
                      "ended; the log has it now. Its task \"Import big\" did not finish: the import into \"Big\" "
                      "failed, so none of it was kept: table \"Big\" is as it was before.");
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, TypedImportCutTest, ::testing::Values(Source::csv, Source::parquet),
                         [](const ::testing::TestParamInfo<Source> &info) {
                             return info.param == Source::parquet ? "Parquet" : "Csv";
                         });

} // namespace
