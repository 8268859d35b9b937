#include "project/command_log_journal.h"
#include "project/sql_logger.h"
#include "project/table_metadata_registry.h"
#include "project_fixture.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <map>
#include <set>
#include <sys/statvfs.h>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

QDateTime at(int second) { return QDateTime(QDate(2026, 3, 1), QTime(9, 0, second), Qt::UTC); }

CommandLogRow pendingRow(qint64 id, const QString &command) {
    return {.logId = id,
            .at = at(int(id % 60)),
            .flowId = QString("F1"),
            .stepId = QString("s%1").arg(id),
            .commandText = command,
            .source = "Visual Flow",
            .status = "pending"};
}

CommandLogEnd successEnd(qint64 id, qint64 rows, QList<TableMetadataRegistry::Write> metadata = {}) {
    return {.logId = id,
            .status = "success",
            .resultSummary = QString("%1 rows affected").arg(rows),
            .rowsAffected = rows,
            .durationMs = 7,
            .sideWrites = {metadata, "Warning: metadata: "}};
}

TEST(CommandLogJournal, EntriesReadBackAsTheyWereHandedOverAndACutLineIsSkipped) {
    QTemporaryDir dir;
    const QString path = CommandLogJournal::pathFor(dir.filePath("p.kto"));
    EXPECT_TRUE(path.endsWith("p.kto.cmdlog"));
    const CommandLogRow full{.logId = 1,
                             .at = at(1).addMSecs(234),
                             .flowId = QString("F'1"),
                             .stepId = QString("o1"),
                             .commandText = "SELECT 'a\nb' -- ünï",
                             .source = "Visual Flow",
                             .status = "success",
                             .rowsAffected = 3,
                             .durationMs = 12,
                             .resultSummary = QString("3 rows affected"),
                             .errorMessage = QString("e"),
                             .hashOfResult = QString("abc")};
    const CommandLogRow bare = pendingRow(2, "CREATE TABLE x AS SELECT 1");
    const QVariantList params{QString("t"), QVariant(), qint64(1) << 40, 2.5, true, at(3).addMSecs(5)};
    const CommandLogEnd end = successEnd(2, 1, {{"UPDATE kto_meta.table_metadata SET x = ?", params}});
    {
        CommandLogJournal journal(path);
        EXPECT_FALSE(QFile::exists(path)); // made by the first entry
        journal.append(full);
        journal.append(bare);
        journal.append(end);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("{\"row\": 3, \"at\": \"2026-03"); // a kill in the middle of a line
    file.close();

    const CommandLogJournal::Contents contents = CommandLogJournal::read(path);
    EXPECT_EQ(contents.unreadableLines, 1);
    ASSERT_EQ(contents.entries.size(), 3u);
    const auto &row = std::get<CommandLogRow>(contents.entries[0]);
    EXPECT_EQ(row.logId, 1);
    EXPECT_EQ(row.at, full.at);
    EXPECT_EQ(row.flowId, full.flowId);
    EXPECT_EQ(row.stepId, full.stepId);
    EXPECT_EQ(row.commandText, full.commandText);
    EXPECT_EQ(row.source, full.source);
    EXPECT_EQ(row.status, full.status);
    EXPECT_EQ(row.rowsAffected, full.rowsAffected);
    EXPECT_EQ(row.durationMs, full.durationMs);
    EXPECT_EQ(row.resultSummary, full.resultSummary);
    EXPECT_EQ(row.errorMessage, full.errorMessage);
    EXPECT_EQ(row.hashOfResult, full.hashOfResult);
    const auto &second = std::get<CommandLogRow>(contents.entries[1]);
    EXPECT_EQ(second.status, "pending");
    EXPECT_FALSE(second.rowsAffected || second.durationMs || second.resultSummary || second.errorMessage);
    const auto &readEnd = std::get<CommandLogEnd>(contents.entries[2]);
    EXPECT_EQ(readEnd.logId, 2);
    EXPECT_EQ(readEnd.rowsAffected, 1);
    EXPECT_EQ(readEnd.durationMs, 7);
    EXPECT_EQ(readEnd.sideWrites.warning, "Warning: metadata: ");
    ASSERT_EQ(readEnd.sideWrites.statements.size(), 1);
    const QVariantList readParams = readEnd.sideWrites.statements.first().second;
    ASSERT_EQ(readParams.size(), params.size());
    for (qsizetype i = 0; i < params.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readParams[i].isNull(), params[i].isNull());
        EXPECT_EQ(readParams[i], params[i]);
    }
}

// What the journal holds beside what the file holds when the project opens again.
struct RecoveryCase {
    const char *name;
    QStringList fileRows;     // INSERT values for (log_id, status, command_text), in the file before the open
    QStringList fileMetadata; // tables with a metadata record in the file
    std::vector<CommandLogWriter::Entry> journal;
    const char *journalTail;            // appended as it stands (a cut line)
    std::map<qint64, QString> statuses; // afterwards
    std::set<QString> metadata;         // afterwards
    bool rowFromJournal;                // row 1 comes whole from the journal
    std::vector<CommandLogReplacement> replacements = {};
};

// The journal of a session that takes room up front still takes a run's lines once the disk is full, and again after
// it was emptied; the room is never more than an eighth of what the disk had left.
TEST(CommandLogJournal, RoomTakenUpFrontHoldsTheLinesOfADiskFilledLater) {
    QTemporaryDir dir;
    const QString disk = dir.filePath("disk");
    QDir().mkpath(disk);
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", disk}) != 0)
        GTEST_SKIP() << "this machine does not let the test mount a small file system";
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {"-l", disk}); });
    const auto left = [&] {
        struct statvfs status {};
        EXPECT_EQ(::statvfs(QFile::encodeName(disk).constData(), &status), 0);
        return qint64(status.f_bavail) * qint64(status.f_frsize);
    };
    CommandLogJournal journal(CommandLogJournal::pathFor(QDir(disk).filePath("p.kto")));
    const qint64 before = left();
    journal.reserve();
    EXPECT_GT(before - left(), 0);
    EXPECT_LE(before - left(), before / 8);
    EXPECT_EQ(QFileInfo(journal.path()).size(), 0) << "the room holds no line";
    {
        QFile filler(QDir(disk).filePath("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {}
    }
    ASSERT_LT(left(), 4096);
    const QString command = "CREATE TABLE t AS SELECT " + QString(1000, '1');
    for (const bool emptiedBefore : {false, true}) {
        SCOPED_TRACE(emptiedBefore ? "after the journal was emptied" : "first lines");
        if (emptiedBefore)
            journal.clear();
        for (qint64 id = 1; id <= 20; ++id) {
            journal.append(pendingRow(id, command));
            journal.append(successEnd(id, id));
        }
        const CommandLogJournal::Contents contents = CommandLogJournal::read(journal.path());
        EXPECT_EQ(contents.entries.size(), 40);
        EXPECT_EQ(contents.unreadableLines, 0);
    }
}

// A journal whose lines the database did not all take is kept whole: emptying it and the close leave it for the next
// open.
TEST(CommandLogJournal, AKeptJournalOutlivesItsEmptyingAndTheClose) {
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "not kept");
        QTemporaryDir dir;
        CommandLogJournal journal(CommandLogJournal::pathFor(dir.filePath("p.kto")));
        journal.append(pendingRow(1, "SELECT 1"));
        if (kept)
            journal.keep();
        journal.clear();
        journal.append(successEnd(1, 1));
        journal.remove();
        EXPECT_EQ(QFileInfo::exists(journal.path()), kept);
        EXPECT_EQ(CommandLogJournal::read(journal.path()).entries.size(), kept ? 2 : 0);
    }
}

class CommandLogRecoveryTest : public ProjectFixture {};

TEST_F(CommandLogRecoveryTest, TheNextOpenPutsBackWhatTheLogLacksAndMarksWhatNeverEnded) {
    const auto creation = [](const QString &table) {
        return TableMetadataRegistry::creationWrites(table, "Visual Flow", "CREATE TABLE " + table + " AS SELECT 1",
                                                     QString("F1"));
    };
    const RecoveryCase cases[] = {
        {"a finished statement the log never got",
         {},
         {},
         {pendingRow(1, "CREATE TABLE t1 AS SELECT 1"), successEnd(1, 1, creation("t1"))},
         "",
         {{1, "success"}},
         {"t1"},
         true},
        {"the end of a pending row that waited in the writer",
         {"(1, 'pending', 'CREATE TABLE t1 AS SELECT 1')"},
         {},
         {successEnd(1, 1, creation("t1"))},
         "",
         {{1, "success"}},
         {"t1"},
         false},
        {"a statement cut short, only in the journal",
         {},
         {},
         {pendingRow(1, "CREATE TABLE t1 AS SELECT 1")},
         "",
         {{1, "interrupted"}},
         {},
         false},
        {"a statement cut short, its row in the file",
         {"(1, 'success', 'CREATE TABLE t0 AS SELECT 1')", "(2, 'pending', 'CREATE TABLE t2 AS SELECT 1')"},
         {"t0"},
         {},
         "",
         {{1, "success"}, {2, "interrupted"}},
         {"t0"},
         false},
        {"what the file holds finished is not written again",
         {"(1, 'success', 'CREATE TABLE t1 AS SELECT 1')", "(2, 'success', 'ALTER TABLE t1 RENAME TO t9')"},
         {"t9"},
         {pendingRow(1, "CREATE TABLE t1 AS SELECT 1"), successEnd(1, 1, creation("t1")),
          pendingRow(2, "ALTER TABLE t1 RENAME TO t9"),
          successEnd(2, 0, TableMetadataRegistry::renameWrites("t9", "t1"))},
         "",
         {{1, "success"}, {2, "success"}},
         {"t9"},
         false},
        {"a line the kill cut short",
         {},
         {},
         {pendingRow(1, "CREATE TABLE t1 AS SELECT 1"), successEnd(1, 1, creation("t1"))},
         "{\"end\": 2, \"stat",
         {{1, "success"}},
         {"t1"},
         true},
        {"a finished copy committed with its statement replaces the pending row",
         {"(1, 'pending', 'CREATE TABLE t1 AS SELECT 1')", "(2, 'success', 'CREATE TABLE t1 AS SELECT 1')"},
         {"t1"},
         {pendingRow(1, "CREATE TABLE t1 AS SELECT 1")},
         "",
         {{2, "success"}},
         {"t1"},
         false,
         {{1, 2}}},
        {"a copy that never committed leaves the pending row to be marked",
         {"(1, 'pending', 'CREATE TABLE t1 AS SELECT 1')"},
         {},
         {},
         "",
         {{1, "interrupted"}},
         {},
         false,
         {{1, 2}}},
    };
    for (const RecoveryCase &c : cases) {
        SCOPED_TRACE(c.name);
        manager.execute("DELETE FROM kto_meta.command_log");
        manager.execute("DELETE FROM kto_meta.table_metadata");
        for (const QString &values : c.fileRows)
            manager.execute("INSERT INTO kto_meta.command_log (log_id, status, command_text, source) SELECT *, "
                            "'Visual Flow' FROM (VALUES " +
                            values + ")");
        for (const QString &table : c.fileMetadata)
            TableMetadataRegistry::recordCreation(manager, table, "Visual Flow", "CREATE TABLE " + table);
        manager.closeProject();
        const QString journalPath = CommandLogJournal::pathFor(path);
        EXPECT_FALSE(QFile::exists(journalPath)); // a clean close leaves none
        {
            CommandLogJournal journal(journalPath);
            for (const CommandLogWriter::Entry &entry : c.journal)
                std::visit([&](const auto &item) { journal.append(item); }, entry);
            for (const CommandLogReplacement &replacement : c.replacements)
                journal.append(replacement);
        }
        QFile tail(journalPath);
        ASSERT_TRUE(tail.open(QIODevice::Append));
        tail.write(c.journalTail);
        tail.close();

        manager.openProject(path);
        EXPECT_TRUE(CommandLogJournal::read(journalPath).entries.empty()) << "what it held is in the log";
        std::map<qint64, QString> statuses;
        for (const ResultRow &row : manager.query("SELECT log_id, status, error_message FROM kto_meta.command_log")) {
            statuses[row.value("log_id").toLongLong()] = row.value("status").toString();
            if (row.value("status") == "interrupted")
                EXPECT_TRUE(row.value("error_message").toString().startsWith("Interrupted: the application ended"));
        }
        EXPECT_EQ(statuses, c.statuses);
        std::set<QString> metadata;
        for (const ResultRow &row : manager.query("SELECT table_name FROM kto_meta.table_metadata"))
            metadata.insert(row.value("table_name").toString());
        EXPECT_EQ(metadata, c.metadata);
        if (c.rowFromJournal) {
            const ResultRow row = manager.query("SELECT * FROM kto_meta.command_log WHERE log_id = 1").first();
            EXPECT_EQ(row.value("rows_affected").toLongLong(), 1);
            EXPECT_EQ(row.value("step_id").toString(), "s1");
            EXPECT_EQ(row.value("command_text").toString(), "CREATE TABLE t1 AS SELECT 1");
        }
    }
}

// An import of the application loads its table in one transaction and writes its own entry there: one that never
// ended kept nothing, unless that entry shows its load committed.
TEST_F(CommandLogRecoveryTest, AnUnfinishedImportKeptNothingUnlessItsLoadCommitted) {
    const QString old = ". The import into \"Feed\" did not finish, so none of it was kept: table \"Feed\" is as it "
                        "was before.";
    const QString unknown = ". Its work may be incomplete: see the command log.";
    const struct {
        const char *command;
        bool loaded; // the import's own entry is in the log
        QString notice;
    } cases[] = {
        {"-- Import Data (JSON) - app-interpreted command\nIMPORT JSON INTO \"Feed\" FROM CONFIG '{}'", false, old},
        {"IMPORT EXCEL INTO \"Feed\" FROM CONFIG '{}'", false, old},
        {"import rest api into \"Feed\" FROM CONFIG '{}'", false, old},
        {"-- ODBC Import Wizard - app-interpreted command\nIMPORT ODBC INTO \"Feed\" FROM CONFIG '{}'", false, old},
        {"IMPORT ACL INTO \"Feed\" FROM PROJECT 'a.acl' SOURCE \"T\"", false, old},
        {"IMPORT JSON INTO \"Feed\" FROM CONFIG '{}'", true, unknown},
        // Several tables, each in a transaction of its own.
        {"IMPORT KTO INTO \"Feed\" FROM PROJECT 'b.kto' SOURCE \"T\"", false, unknown},
    };
    manager.execute("CREATE TABLE Feed AS SELECT 1 AS x");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        manager.execute("DELETE FROM kto_meta.command_log");
        manager.execute("INSERT INTO kto_meta.command_log (log_id, ts_utc, status, command_text, source) VALUES (1, "
                        "TIMESTAMP '2026-01-01 10:00:00', 'pending', ?, 'SQL Script')",
                        {c.command});
        if (c.loaded)
            manager.execute("INSERT INTO kto_meta.command_log (log_id, ts_utc, status, command_text, source, "
                            "result_summary) VALUES (2, TIMESTAMP '2026-01-01 10:00:05', 'success', ?, 'SQL Script', "
                            "'Imported 5 rows into table \"Feed\" from JSON file')",
                            {c.command});
        const CommandLogJournal::Recovery recovery =
            CommandLogJournal::recover(manager, dir.filePath("none.cmdlog"), QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(recovery.interruptedNotice());
        EXPECT_TRUE(recovery.interruptedNotice()->endsWith(c.notice)) << recovery.interruptedNotice()->toStdString();
    }
}

TEST(CommandLogRecoveryWithoutALog, AFileWithoutTheLogOpensAndDropsTheJournal) {
    QTemporaryDir dir;
    const QString path = dir.filePath("plain.kto");
    {
        CommandLogJournal journal(CommandLogJournal::pathFor(path));
        journal.append(pendingRow(1, "SELECT 1"));
    }
    DuckDbManager manager;
    manager.openProject(path);
    EXPECT_TRUE(manager.isOpen());
    // What stays while the project is open is only the room this session took for its own lines.
    EXPECT_TRUE(CommandLogJournal::read(CommandLogJournal::pathFor(path)).entries.empty());
    manager.closeProject();
    EXPECT_FALSE(QFile::exists(CommandLogJournal::pathFor(path)));
}

// Within a run a statement commits with its row: the journal holds the row only while the statement
// runs. What cannot go into a statement's transaction (a comment block after the last statement) waits
// in the writer and the journal until the run ends; a clean close removes the journal.
TEST_F(CommandLogRecoveryTest, TheJournalHoldsExactlyWhatWaitsInTheWriter) {
    const QString journalPath = CommandLogJournal::pathFor(path);
    const auto committedRows = [&] {
        return manager
            .watchQuery("SELECT count(*) AS n FROM kto_meta.command_log", {}, DuckDbManager::LogReads::committed)
            .first()
            .value("n")
            .toLongLong();
    };
    {
        const DuckDbManager::RunScope run(manager);
        manager.runLoggedCommand("Visual Flow", "CREATE TABLE made AS SELECT 1 AS v", {.flowId = "F1"});
        EXPECT_EQ(committedRows(), 1);
        EXPECT_EQ(QFileInfo(journalPath).size(), 0);
        manager.sqlLogger()->logFinished("Visual Flow", "-- closing", QString("F1"), std::nullopt, 0, 0);
        const CommandLogJournal::Contents waiting = CommandLogJournal::read(journalPath);
        ASSERT_EQ(waiting.entries.size(), 1u);
        EXPECT_EQ(std::get<CommandLogRow>(waiting.entries[0]).commandText, "-- closing");
        EXPECT_EQ(committedRows(), 1);
    }
    EXPECT_EQ(QFileInfo(journalPath).size(), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE status = 'success'").toLongLong(), 2);
    manager.closeProject();
    EXPECT_FALSE(QFile::exists(journalPath));
}

// ---- A killed process, at chosen moments of a script and of a flow ----

struct KillMoment {
    const char *mode;   // "script" or "flow"
    const char *moment; // see tools/project-writer
    bool inFlight;      // a statement surely runs at the kill: its row must read interrupted
    // The statement (script) or task (flow) whose commit the kill meets, and how its row must read:
    // "interrupted" before the commit, "success" after it, nullptr where the kill may land on either side.
    int step = -1;
    const char *stepStatus = nullptr;
};

struct Child {
    KillMoment kill;
    QString project;
    std::unique_ptr<QProcess> process;
    QByteArray output;
};

// The statements the child reported finished, by index.
QList<int> doneIndexes(const QByteArray &output) {
    QList<int> done;
    static const QRegularExpression line(QStringLiteral("^done (\\d+)$"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(QString::fromUtf8(output)); it.hasNext();)
        done.append(it.next().captured(1).toInt());
    return done;
}

// A script's statements carry "stepK" as step; a flow's carry their task's output table (its Open
// Table task runs none).
QString stepOf(const KillMoment &kill, int index) {
    return QString(kill.mode) == "script" ? QString("step%1").arg(index)
                                          : QStringList{QString(), "Big", "ByRegion", "Sorted"}.value(index);
}

// The log is exact: no row is left pending, at most the last statement reads interrupted, and no
// statement has two rows. The tables are exactly those that the statements reading success leave,
// taken in order; each has its metadata, naming the statement that made it, and no metadata outlives
// its table. Whatever the child saw finish reads success.
void expectLogMatchesTables(DuckDbManager &manager, const Child &child) {
    const ResultRows log = manager.query("SELECT command_text, status, step_id, error_message FROM "
                                         "kto_meta.command_log ORDER BY ts_utc, log_id");
    QString rows;
    for (const ResultRow &row : log)
        rows += row.value("status").toString() + " [" + row.value("step_id").toString() + "] " +
                row.value("command_text").toString().simplified().left(70) + "\n";
    SCOPED_TRACE(std::string(child.kill.mode) + " " + child.kill.moment + "\n" + child.output.toStdString() + "log:\n" +
                 rows.toStdString());
    QStringList succeeded;
    QSet<QString> expectedTables;
    QMap<QString, QString> statusOfStep;
    bool interrupted = false;
    for (qsizetype i = 0; i < log.size(); ++i) {
        const QString status = log[i].value("status").toString();
        const QString command = log[i].value("command_text").toString().trimmed();
        const QString step = log[i].value("step_id").toString();
        EXPECT_NE(status, "pending") << command.toStdString();
        if (!step.isEmpty()) {
            EXPECT_FALSE(statusOfStep.contains(step)) << "two rows of step " << step.toStdString();
            statusOfStep.insert(step, status);
        }
        if (status == "interrupted") {
            EXPECT_FALSE(interrupted) << "two statements in flight";
            EXPECT_EQ(i, log.size() - 1) << "the interrupted statement is the last one";
            EXPECT_TRUE(log[i].value("error_message").toString().startsWith("Interrupted:"));
            interrupted = true;
        }
        if (status != "success")
            continue;
        succeeded.append(command);
        if (const auto renamed = TableMetadataRegistry::parseRenamedTableNames(command)) {
            expectedTables.remove(renamed->oldName);
            expectedTables.insert(renamed->newName);
        } else if (const auto dropped = TableMetadataRegistry::parseDroppedTableName(command)) {
            expectedTables.remove(*dropped);
        } else {
            for (const QString &table : TableMetadataRegistry::parseCreatedTableNames(command))
                expectedTables.insert(table);
        }
    }
    if (child.kill.inFlight)
        EXPECT_TRUE(interrupted);
    if (child.kill.stepStatus)
        EXPECT_EQ(statusOfStep.value(stepOf(child.kill, child.kill.step)), child.kill.stepStatus);

    QSet<QString> tables;
    for (const ResultRow &row : manager.query("SELECT table_name FROM duckdb_tables() WHERE schema_name = 'main' AND "
                                              "table_name <> 'Sales'"))
        tables.insert(row.value("table_name").toString());
    EXPECT_EQ(tables, expectedTables);
    QSet<QString> described;
    for (const ResultRow &row :
         manager.query("SELECT table_name, creation_sql, created_flow_id FROM kto_meta.table_metadata")) {
        const QString table = row.value("table_name").toString();
        described.insert(table);
        EXPECT_EQ(row.value("created_flow_id").toString(), "flow-1");
        // A renamed table keeps the statement that made it under its old name.
        EXPECT_TRUE(succeeded.contains(row.value("creation_sql").toString()))
            << "no success row for the creation of " << table.toStdString();
    }
    EXPECT_EQ(described, tables);

    for (const int index : doneIndexes(child.output))
        if (const QString step = stepOf(child.kill, index); !step.isEmpty())
            EXPECT_EQ(statusOfStep.value(step), "success") << "finished step " << step.toStdString();
}

TEST(CommandLogCrash, AKillAtAnyMomentLeavesEveryCommittedTableWithItsLogRowAndMetadata) {
    // Statement 2 of the script runs until the kill when the kill is into it; the writer holds a run's
    // rows back for the run's grace, so the kills 300 ms and 2.6 s into it fall before and after its
    // pending row is written. The commit moments meet a creation (1, 3), a drop (4) and a rename (5),
    // and with "+long" a statement whose pending row was written while it ran (its finished copy then
    // replaces that row); a kill some microseconds into a commit mostly lands inside the engine's commit.
    const KillMoment moments[] = {
        {"script", "before:0", false},
        {"script", "after:0", false},
        {"script", "before:1", false},
        {"script", "after:1", false},
        {"script", "during:2:300", true},
        {"script", "during:2:2600", true},
        {"script", "after:2", false},
        {"script", "during:3:0", false},
        {"script", "after:3", false},
        {"script", "during:4:0", false},
        {"script", "after:4", false},
        {"script", "during:5:0", false},
        {"script", "ended", false},
        {"script", "precommit:1", true, 1, "interrupted"},
        {"script", "incommit:1:0", false},
        {"script", "incommit:1:150", false},
        {"script", "incommit:1:400", false},
        {"script", "incommit:1:1000", false},
        {"script", "postcommit:1", false, 1, "success"},
        {"script", "precommit:4", true, 4, "interrupted"},
        {"script", "incommit:4:300", false},
        {"script", "postcommit:4", false, 4, "success"},
        {"script", "incommit:5:300", false},
        {"script", "postcommit:5", false, 5, "success"},
        {"script", "precommit:3+long", true, 3, "interrupted"},
        {"script", "incommit:3:200+long", false},
        {"script", "incommit:3:800+long", false},
        {"script", "postcommit:3+long", false, 3, "success"},
        {"script", "postcommit:5+long", false, 5, "success"},
        {"flow", "before:1", false},
        {"flow", "after:1", false},
        {"flow", "before:2", false},
        {"flow", "after:2", false},
        {"flow", "after:3", false},
        {"flow", "at:150", false},
        {"flow", "at:400", false},
        {"flow", "ended", false},
        {"flow", "precommit:2", true, 2, "interrupted"},
        {"flow", "incommit:2:300", false},
        {"flow", "postcommit:2", false, 2, "success"},
        {"flow", "postcommit:3", false, 3, "success"},
    };
    QTemporaryDir dir;
    const QString tool = kto::test::toolsDir() + QStringLiteral("/project-writer/kto_project_writer");
    std::vector<Child> children;
    int n = 0;
    for (const KillMoment &kill : moments)
        children.push_back({kill, dir.filePath(QString("crash%1.kto").arg(n++)), std::make_unique<QProcess>(), {}});
    // Six at a time keeps the whole test within seconds on a machine of a few cores.
    constexpr size_t kParallel = 6;
    for (size_t start = 0; start < children.size(); start += kParallel) {
        const size_t end = std::min(children.size(), start + kParallel);
        for (size_t i = start; i < end; ++i)
            children[i].process->start(tool, {children[i].project, children[i].kill.mode, children[i].kill.moment});
        for (size_t i = start; i < end; ++i) {
            Child &child = children[i];
            ASSERT_TRUE(child.process->waitForFinished(120000)) << child.kill.moment;
            child.output = child.process->readAllStandardOutput();
            ASSERT_EQ(child.process->exitStatus(), QProcess::CrashExit)
                << child.kill.mode << " " << child.kill.moment << ": exit " << child.process->exitCode() << "\n"
                << child.output.toStdString() << child.process->readAllStandardError().toStdString();
        }
    }
    for (const Child &child : children) {
        DuckDbManager manager;
        kto::testing::RecordingOpenLog log;
        manager.setOpenLog(&log);
        manager.openProject(child.project);
        expectLogMatchesTables(manager, child);
        manager.closeProject(true);
    }
}

} // namespace
