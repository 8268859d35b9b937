#include "project/command_log_writer.h"
#include "project/kto_project_open_support.h"
#include "project/objects/ai_script_review_store.h"
#include "project/project_file_check.h"
#include "project/table_metadata_registry.h"
#include "project_fixture.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>

using namespace kto;
using kto::testing::ProjectFixture;
using kto::testing::RecordingOpenLog;

namespace {

// table|column|type|nullable|default, in column order.
const char *kSchema = R"(sql_scripts|script_id|VARCHAR|false|
sql_scripts|name|VARCHAR|false|
sql_scripts|description|VARCHAR|true|
sql_scripts|engine|VARCHAR|false|'duckdb'
sql_scripts|body|VARCHAR|false|
sql_scripts|created_at|TIMESTAMP|false|now()
sql_scripts|updated_at|TIMESTAMP|false|now()
sql_scripts|is_favorite|BOOLEAN|false|CAST('f' AS BOOLEAN)
sql_scripts|tags|VARCHAR|true|
flows|flow_id|VARCHAR|false|
flows|name|VARCHAR|false|
flows|description|VARCHAR|true|
flows|version|INTEGER|false|1
flows|is_active|BOOLEAN|false|CAST('t' AS BOOLEAN)
flows|flow_json|VARCHAR|false|
flows|created_at|TIMESTAMP|false|now()
flows|updated_at|TIMESTAMP|false|now()
command_log|log_id|BIGINT|false|
command_log|ts_utc|TIMESTAMP|false|now()
command_log|user_name|VARCHAR|true|
command_log|project_id|VARCHAR|true|
command_log|flow_id|VARCHAR|true|
command_log|step_id|VARCHAR|true|
command_log|engine|VARCHAR|false|'duckdb'
command_log|command_text|VARCHAR|false|
command_log|source|VARCHAR|false|
command_log|status|VARCHAR|false|
command_log|rows_affected|BIGINT|true|
command_log|duration_ms|BIGINT|true|
command_log|result_summary|VARCHAR|true|
command_log|error_message|VARCHAR|true|
command_log|hash_of_result|VARCHAR|true|
visualizations|visualization_id|VARCHAR|false|
visualizations|name|VARCHAR|false|
visualizations|chart_type|VARCHAR|false|'pie'
visualizations|viz_json|VARCHAR|false|
visualizations|created_at|TIMESTAMP|false|now()
visualizations|updated_at|TIMESTAMP|false|now()
pack_mapping_profiles|profile_id|VARCHAR|false|
pack_mapping_profiles|name|VARCHAR|false|
pack_mapping_profiles|pack_id|VARCHAR|false|
pack_mapping_profiles|pack_version|VARCHAR|false|
pack_mapping_profiles|profile_json|VARCHAR|false|
pack_mapping_profiles|created_at|TIMESTAMP|false|now()
pack_mapping_profiles|updated_at|TIMESTAMP|false|now()
table_metadata|table_name|VARCHAR|false|
table_metadata|created_at|TIMESTAMP|false|now()
table_metadata|created_source|VARCHAR|false|
table_metadata|creation_sql|VARCHAR|false|
table_metadata|created_flow_id|VARCHAR|true|
table_metadata|created_script_id|VARCHAR|true|
table_metadata|table_kind|VARCHAR|true|
table_metadata|benford_source_table|VARCHAR|true|
table_metadata|benford_analyzed_field|VARCHAR|true|
table_metadata|benford_leading_digits|INTEGER|true|
table_metadata|created_through|VARCHAR|true|
table_metadata|model_made|BOOLEAN|true|
table_metadata|settings_read|BOOLEAN|true|)";

class ProjectFileTest : public ProjectFixture {
protected:
    QStringList lines(const QString &sql) {
        QStringList out;
        for (const ResultRow &row : manager.query(sql))
            out.push_back(row.values().first().toString());
        return out;
    }
};

TEST_F(ProjectFileTest, SchemaMatchesTheDocumentedTables) {
    const QStringList actual = lines(
        "SELECT table_name || '|' || column_name || '|' || data_type || '|' || is_nullable || '|' || "
        "coalesce(column_default, '') FROM duckdb_columns() WHERE schema_name = 'kto_meta' AND table_name IN "
        "('sql_scripts', 'flows', 'command_log', 'visualizations', 'pack_mapping_profiles', 'table_metadata') "
        "ORDER BY list_position(['sql_scripts', 'flows', 'command_log', 'visualizations', 'pack_mapping_profiles', "
        "'table_metadata'], table_name), column_index");
    EXPECT_EQ(actual, QString(kSchema).split('\n'));
    EXPECT_EQ(
        lines("SELECT table_name || ' ' || constraint_text FROM duckdb_constraints() WHERE schema_name = 'kto_meta' "
              "AND constraint_type = 'PRIMARY KEY' ORDER BY table_name"),
        QStringList({"command_log PRIMARY KEY(log_id)", "flows PRIMARY KEY(flow_id)", "macros PRIMARY KEY(macro_id)",
                     "pack_mapping_profiles PRIMARY KEY(profile_id)", "secrets PRIMARY KEY(secret_id)",
                     "sql_scripts PRIMARY KEY(script_id)", "table_metadata PRIMARY KEY(table_name)",
                     "visualizations PRIMARY KEY(visualization_id)"}));
    EXPECT_EQ(lines("SELECT index_name FROM duckdb_indexes() WHERE schema_name = 'kto_meta' ORDER BY index_name"),
              QStringList({"idx_command_log_flow_id", "idx_command_log_source", "idx_command_log_status",
                           "idx_command_log_ts_utc", "idx_macros_name", "idx_pack_mapping_profiles_pack",
                           "idx_secrets_name"}));
}

TEST_F(ProjectFileTest, InitialisingAgainKeepsDataAndAddsWhatIsMissing) {
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Kept', '{}')");
    manager.execute("DROP TABLE kto_meta.visualizations");
    EXPECT_TRUE(QuindleSchemaInitializer::initializeQuindleSchema(manager));
    EXPECT_EQ(scalar("SELECT name FROM kto_meta.flows").toString(), "Kept");
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.visualizations").toLongLong(), 0);
}

TEST_F(ProjectFileTest, CreationTrimsTheNameAndCompletesAnExistingFile) {
    manager.execute("CREATE TABLE user_data AS SELECT 1 AS v");
    manager.execute("DROP TABLE kto_meta.macros");
    manager.closeProject();

    const QString created = QuindleProjectCreator::createProjectFile(manager, dir.path(), "  Sales  ");
    EXPECT_EQ(created, dir.filePath("Sales.kto"));
    EXPECT_TRUE(QFile::exists(created));
    EXPECT_FALSE(manager.isOpen()); // creation leaves it closed

    EXPECT_EQ(QuindleProjectCreator::createProjectFile(manager, dir.path(), "project"), path);
    manager.openProject(path);
    EXPECT_EQ(scalar("SELECT v FROM user_data").toLongLong(), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.macros").toLongLong(), 0);
}

TEST_F(ProjectFileTest, FailedCreationLeavesNoFileBehind) {
    manager.closeProject();
    const QString folder = dir.filePath("missing-folder");
    EXPECT_THROW(QuindleProjectCreator::createProjectFile(manager, folder, "x"), DuckDbException);
    EXPECT_FALSE(QFile::exists(folder + "/x.kto"));
    EXPECT_FALSE(manager.isOpen());
}

TEST(ProjectFileNames, ProjectNameAndWalPath) {
    EXPECT_EQ(QuindleProjectOpener::projectNameFromPath("/data/Audit.2024.kto"), "Audit.2024");
    EXPECT_EQ(QuindleProjectOpener::projectNameFromPath("C:\\data\\Sales.kto"), "Sales");
    EXPECT_EQ(KtoProjectOpenSupport::walPathFor("/p/a.kto"), "/p/a.kto.wal");
}

TEST(ProjectFileWal, ReplayErrorRecognition) {
    const std::pair<const char *, bool> cases[] = {
        {"IO Error: Failure while REPLAYING WAL file \"a.kto.wal\": Corrupt WAL file", true},
        {"INTERNAL Error: something in /p/a.kto.wal", true},
        {"Calling DatabaseManager::GetDefaultDatabase with no default database set (a.kto.wal)", true},
        {"INTERNAL Error: something without the log file", false},
        {"IO Error: Could not set lock on file \"a.kto.wal\"", false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(KtoProjectOpenSupport::isWalReplayError(text), expected) << text;
}

TEST_F(ProjectFileTest, BackupKeepsACopyOfTheLogBeforeRemovingIt) {
    manager.closeProject();
    EXPECT_EQ(KtoProjectOpenSupport::backupAndRemoveWal(manager, path), std::nullopt);
    EXPECT_TRUE(openLog.lines.contains("=== KTO PROJECT OPEN (wal_missing) ==="));

    QFile wal(path + ".wal");
    ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
    wal.write("log bytes");
    wal.close();
    const auto backup = KtoProjectOpenSupport::backupAndRemoveWal(manager, path);
    ASSERT_TRUE(backup);
    EXPECT_TRUE(
        QRegularExpression(QRegularExpression::escape(path) + R"(\.wal\.recovery_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.bak$)")
            .match(*backup)
            .hasMatch())
        << backup->toStdString();
    EXPECT_FALSE(QFile::exists(path + ".wal"));
    QFile copy(*backup);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "log bytes");
}

TEST_F(ProjectFileTest, OpenCheckLeavesAnOpenFileOpenAndClosesAnotherOne) {
    EXPECT_TRUE(KtoProjectOpenSupport::verifyProjectOpenable(manager, path, nullptr));
    EXPECT_TRUE(manager.isOpen());
    const QString other = dir.filePath("other.kto");
    EXPECT_TRUE(KtoProjectOpenSupport::verifyProjectOpenable(manager, other, nullptr));
    EXPECT_FALSE(manager.isOpen());
    EXPECT_TRUE(openLog.lines.contains("=== KTO PROJECT OPEN (open_ok) ==="));
    EXPECT_TRUE(openLog.lines.contains("phase: before_open"));
}

TEST(ProjectFileDiagnostics, DescribeLines) {
    KtoProjectOpenDiagnostics d;
    d.phase = "open_failed";
    d.dbPath = "/p/a.kto";
    d.dbExists = true;
    d.dbSizeBytes = 12;
    d.dbModifiedUtc = QDateTime(QDate(2026, 12, 13), QTime(22, 15, 50, 5), QTimeZone::utc());
    d.error = "DuckDbException: boom";
    EXPECT_EQ(d.describe(), QStringList({"phase: open_failed", "dbPath: /p/a.kto",
                                         "db exists: true (12 bytes, modified: 2026-12-13 22:15:50.005Z)",
                                         "wal exists: false (0 bytes, modified: null)",
                                         "DuckDbManager open: false (current: null)", "error: DuckDbException: boom"}));
}

// Answers the recovery question as a user would, counting what it was asked.
class AnsweringPrompt : public WalRecoveryPrompt {
public:
    explicit AnsweringPrompt(bool answer) : answer_(answer) {}
    int asked = 0;
    bool confirmRecovery(const QString &, const QString &) override {
        ++asked;
        return answer_ && asked == 1;
    }
    void recoveryFailed(const QString &) override {}

private:
    bool answer_;
};

enum class WriterMode { statements, run };

// Runs the writer tool until it has committed `count` tables and started its long write, then kills it.
// Inside a run the entries wait in the log writer until the long write has run past the run's grace.
void crashWriterMidWrite(const QString &project, int count, WriterMode mode = WriterMode::statements) {
    QProcess writer;
    QStringList arguments{project, QString::number(count)};
    if (mode == WriterMode::run)
        arguments << QStringLiteral("run");
    writer.start(kto::test::toolsDir() + QStringLiteral("/project-writer/kto_project_writer"), arguments);
    ASSERT_TRUE(writer.waitForStarted());
    QByteArray seen;
    while (!seen.contains("writing\n")) {
        ASSERT_TRUE(writer.waitForReadyRead(30000))
            << seen.toStdString() << writer.readAllStandardError().toStdString();
        seen += writer.readAllStandardOutput();
    }
    // well into the unfinished write
    const auto wait = mode == WriterMode::run ? CommandLogWriter::kRunGrace + std::chrono::milliseconds(1500)
                                              : std::chrono::milliseconds(300);
    QThread::msleep(static_cast<unsigned long>(wait.count()));
    writer.kill(); // SIGKILL: no checkpoint, no clean close
    ASSERT_TRUE(writer.waitForFinished());
    ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit);
}

void expectCommittedWorkIntact(DuckDbManager &manager, int count) {
    for (int i = 0; i < count; ++i) {
        const ResultRows rows = manager.query(QString("SELECT count(*) AS n, max(v) AS m FROM committed_%1").arg(i));
        EXPECT_EQ(rows.first().value("n").toLongLong(), 1000 * (i + 1));
        EXPECT_EQ(rows.first().value("m").toLongLong(), 1000 * (i + 1) - 1);
        const auto meta = TableMetadataRegistry::load(manager, QString("committed_%1").arg(i));
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->createdFlowId, "flow-1");
    }
    EXPECT_EQ(manager.query("SELECT * FROM kto_meta.command_log WHERE status = 'success'").size(), count);
    // The statement the crash cut short reads interrupted after the reopen.
    EXPECT_EQ(manager
                  .query("SELECT * FROM kto_meta.command_log WHERE status = 'interrupted' AND "
                         "command_text LIKE 'CREATE TABLE unfinished%'")
                  .size(),
              1);
    EXPECT_TRUE(manager.query("SELECT * FROM kto_meta.command_log WHERE status = 'pending'").isEmpty());
    EXPECT_TRUE(manager.query("SELECT * FROM duckdb_tables() WHERE table_name = 'unfinished'").isEmpty());
}

// A file that lost its end is told apart from one a killed process left longer than its last checkpoint: past
// the blocks that checkpoint knows the engine writes work not yet checkpointed, and a kill there leaves half
// a block, which the log's replay makes good.
TEST(ProjectFileCheck, AHalfWrittenBlockPastTheCheckpointIsNoDamage) {
    QTemporaryDir dir;
    const QString whole = dir.filePath("whole.kto");
    {
        DuckDbManager manager;
        manager.openProject(whole);
        manager.execute("CREATE TABLE big AS SELECT range AS id, 'row ' || range AS label FROM range(600000)");
        manager.closeProject();
    }
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    constexpr qsizetype kBlock = 256 * 1024;
    const struct {
        const char *name;
        QByteArray content;
        bool damaged;
    } cases[] = {
        {"as closed", bytes, false},
        {"half a block written past the checkpoint", bytes + QByteArray(kBlock / 2, 'x'), false},
        {"a whole block written past the checkpoint", bytes + QByteArray(kBlock, 'x'), false},
        {"cut inside the checkpoint's blocks", bytes.left(bytes.size() * 3 / 4), true},
        {"cut half a block short", bytes.left(bytes.size() - kBlock / 2), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile copy(dir.filePath(QString::fromUtf8(c.name) + ".kto"));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(c.content);
        copy.close();
        EXPECT_EQ(projectFileDamageReason(copy.fileName()).has_value(), c.damaged);
    }
}

TEST(ProjectFileCrash, KilledWriterLeavesEveryCommittedTableAndLogRow) {
    for (const WriterMode mode : {WriterMode::statements, WriterMode::run}) {
        SCOPED_TRACE(mode == WriterMode::run ? "inside a run" : "statements alone");
        QTemporaryDir dir;
        const QString project = dir.filePath("crash.kto");
        crashWriterMidWrite(project, 4, mode);

        DuckDbManager manager;
        RecordingOpenLog log;
        manager.setOpenLog(&log);
        AnsweringPrompt prompt(false); // a replayable log needs no recovery
        ASSERT_TRUE(KtoProjectOpenSupport::verifyProjectOpenable(manager, project, &prompt));
        EXPECT_EQ(prompt.asked, 0);
        manager.openProject(project);
        expectCommittedWorkIntact(manager, 4);
    }
}

// The first script made from an AI answer creates the project's table of reviews and then adds a column to
// it, an ALTER of a table with a default the engine binds again when its log replays. Killed before a
// checkpoint, the project opens again with the answer kept, and no recovery is offered that would drop it.
TEST(ProjectFileCrash, AKilledWriterOfAnAiAnswerLeavesAProjectThatOpensWithIt) {
    QTemporaryDir dir;
    const QString project = dir.filePath("answer.kto");
    QProcess writer;
    writer.start(kto::test::toolsDir() + QStringLiteral("/project-writer/kto_project_writer"),
                 {project, QStringLiteral("ai-answer")});
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << writer.readAllStandardError().toStdString();
    ASSERT_TRUE(writer.readAllStandardOutput().contains("marked"));
    ASSERT_TRUE(QFile::exists(project + ".wal"));

    DuckDbManager manager;
    RecordingOpenLog log;
    manager.setOpenLog(&log);
    AnsweringPrompt prompt(false);
    ASSERT_TRUE(KtoProjectOpenSupport::verifyProjectOpenable(manager, project, &prompt));
    EXPECT_EQ(prompt.asked, 0);
    manager.openProject(project);
    EXPECT_EQ(AiScriptReviewStore::pendingAnswer(manager, "ai-script"), std::optional<QString>("DROP TABLE Sales"));
}

// A log one of whose entries fails its checksum is refused in words, and the window's open offers to set it aside.
TEST(ProjectFileCrash, ALogFailingItsChecksumIsOfferedForRecoveryInTheWindow) {
    QTemporaryDir dir;
    const QString project = dir.filePath("sum.kto");
    crashWriterMidWrite(project, 1);
    QFile wal(project + ".wal");
    ASSERT_TRUE(wal.open(QIODevice::ReadWrite));
    QByteArray bytes = wal.readAll();
    ASSERT_FALSE(bytes.isEmpty());
    bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x01);
    wal.seek(0);
    wal.write(bytes);
    wal.close();

    DuckDbManager manager;
    AnsweringPrompt accepting(true);
    EXPECT_TRUE(KtoProjectOpenSupport::verifyProjectOpenable(manager, project, &accepting));
    EXPECT_EQ(accepting.asked, 1);
    EXPECT_FALSE(QFile::exists(project + ".wal"));
    EXPECT_EQ(QDir(dir.path()).entryList({"sum.kto.wal.recovery_*.bak"}).size(), 1);
}

TEST(ProjectFileCrash, AnUnreplayableLogIsBackedUpAndTheFileOpens) {
    QTemporaryDir dir;
    const QString project = dir.filePath("broken.kto");
    crashWriterMidWrite(project, 1);
    QFile wal(project + ".wal");
    ASSERT_TRUE(wal.exists());
    ASSERT_TRUE(wal.open(QIODevice::ReadWrite));
    QByteArray bytes = wal.readAll();
    for (qsizetype i = 100; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] * 7 + 13); // damage every entry after the header
    wal.seek(0);
    wal.write(bytes);
    wal.close();

    DuckDbManager manager;
    RecordingOpenLog log;
    manager.setOpenLog(&log);
    try {
        KtoProjectOpenSupport::verifyProjectOpenable(manager, project, nullptr);
        ADD_FAILURE() << "opened";
    } catch (const DuckDbException &error) {
        // The refusal says where the log as it was is kept.
        EXPECT_TRUE(error.message().contains(" A copy of the write-ahead log as it was is kept as " + project +
                                             ".wal.before-replay_"))
            << error.message().toStdString();
    }
    AnsweringPrompt declining(false);
    EXPECT_FALSE(KtoProjectOpenSupport::verifyProjectOpenable(manager, project, &declining));
    EXPECT_TRUE(QFile::exists(project + ".wal")); // declined: untouched
    const QStringList copies = QDir(dir.path()).entryList({"broken.kto.wal.before-replay_*.bak"});
    ASSERT_EQ(copies.size(), 1) << "one copy, however often the open fails";
    QFile copy(dir.filePath(copies.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), bytes);

    AnsweringPrompt accepting(true);
    EXPECT_TRUE(KtoProjectOpenSupport::verifyProjectOpenable(manager, project, &accepting));
    EXPECT_FALSE(QFile::exists(project + ".wal"));
    const QStringList backups = QDir(dir.path()).entryList({"broken.kto.wal.recovery_*.bak"});
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(QFileInfo(dir.filePath(backups.first())).size(), bytes.size());
    EXPECT_TRUE(log.lines.contains("=== KTO PROJECT OPEN (recovery_open_ok) ==="));
    manager.openProject(project);
    EXPECT_TRUE(manager.isOpen());
}

} // namespace
