#include "../project/project_fixture.h"
#include "runner/command_log_format.h"
#include "runner/command_log_query.h"
#include "runner/command_log_window.h"
#include "runner/manual_sql_run.h"
#include "support/long_statement.h"

#include <QDateTime>
#include <QElapsedTimer>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

ResultRow entry(std::initializer_list<std::pair<const char *, QVariant>> columns) {
    ResultRow row;
    for (const auto &[name, value] : columns)
        row.insert(QString::fromLatin1(name), value);
    return row;
}

TEST(CommandLogFormat, DurationsAndTimes) {
    const struct {
        QVariant value;
        const char *shown;
    } durations[] = {
        {QVariant(), "-"},          {QVariant(qint64(0)), "-"},      {QVariant(999), "1.0s"},
        {QVariant(1234), "1.2s"},   {QVariant(60000), "60.0s"},      {QVariant(QString("2500")), "2.5s"},
        {QVariant(1999.9), "2.0s"}, {QVariant(QString("abc")), "-"}, {QVariant(QDate(2024, 1, 1)), "-"},
    };
    for (const auto &c : durations)
        EXPECT_EQ(formatLogDuration(c.value), c.shown) << c.value.toString().toStdString();

    const struct {
        QVariant value;
        const char *shown;
    } times[] = {
        {QVariant(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 1))), "2024-03-05 09:07:01"},
        {QVariant(QDateTime(QDate(2024, 3, 5), QTime(23, 7, 1), Qt::UTC)), "2024-03-05 23:07:01"},
        {QVariant(QString("2024-03-05T09:07:01")), "2024-03-05 09:07:01"},
        {QVariant(QString("2024-03-05 09:07:01.250")), "2024-03-05 09:07:01"},
        {QVariant(QString("not a date")), "not a date"},
        {QVariant(), "Unknown time"},
    };
    for (const auto &c : times)
        EXPECT_EQ(formatLogTimestamp(c.value), c.shown) << c.value.toString().toStdString();
}

TEST(CommandLogFormat, EngineNameIsHiddenInBothExactForms) {
    EXPECT_EQ(hideEngineName("DuckDB"), "Korvel");
    EXPECT_EQ(hideEngineName("Error in duckdb: x"), "Error in Korvel: x");
    EXPECT_EQ(hideEngineName("DUCKDB"), "DUCKDB");
    const CommandLogEntryView view = CommandLogEntryView::of(entry({{"log_id", 7},
                                                                    {"source", "DuckDB"},
                                                                    {"status", "ERROR"},
                                                                    {"command_text", "  -- note"},
                                                                    {"error_message", "duckdb said no"}}));
    EXPECT_EQ(view.idText, "7");
    EXPECT_EQ(view.source, "Korvel");
    EXPECT_EQ(view.errorMessage, "Korvel said no");
    EXPECT_TRUE(view.isError);
    EXPECT_TRUE(view.isComment);
    // Positional names of a result without column names are read too.
    const CommandLogEntryView positional = CommandLogEntryView::of(entry({{"column_0", 3}, {"column_5", "SELECT 1"}}));
    EXPECT_EQ(positional.idText, "3");
    EXPECT_EQ(positional.command, "SELECT 1");
    EXPECT_FALSE(positional.isError);
}

TEST(CommandLogFormat, UnfinishedEntriesShowTheirState) {
    using State = CommandLogEntryView::State;
    const struct {
        QVariant status;
        const char *error;
        State state;
        const char *shown;
    } cases[] = {
        {"success", "", State::success, "success"},
        {"error", "boom", State::error, "boom"},
        {"error", "", State::error, "Error"},
        {"pending", "", State::pending, "Running"},
        {"interrupted", "Interrupted: the application ended", State::interrupted, "Interrupted"},
        {"INTERRUPTED", "", State::interrupted, "Interrupted"},
        {"rolled back", "Rolled back: its transaction ended with \"ROLLBACK\"", State::rolledBack, "Rolled back"},
        {"skipped", "", State::success, "skipped"},
        {QVariant(), "", State::success, "-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status.toString().toStdString());
        const CommandLogEntryView view =
            CommandLogEntryView::of(entry({{"status", c.status}, {"error_message", c.error}}));
        EXPECT_EQ(view.state, c.state);
        EXPECT_EQ(view.isError, c.state == State::error);
        EXPECT_EQ(logStatusText(view), c.shown);
    }
}

TEST(CommandLogFormat, ExpandableCommands) {
    EXPECT_TRUE(isExpandableCommand("a\nb\nc\nd"));
    EXPECT_TRUE(isExpandableCommand(QString(181, 'x')));
    EXPECT_FALSE(isExpandableCommand("a\nb\nc"));
    EXPECT_FALSE(isExpandableCommand(QString(180, 'x')));
    EXPECT_FALSE(isExpandableCommand(""));
}

TEST(CommandLogFormat, ErrorDetails) {
    const QString details = buildLogErrorTooltip(entry({{"ts_utc", QDateTime(QDate(2024, 3, 5), QTime(9, 7, 1))},
                                                        {"source", "manual_entry"},
                                                        {"flow_id", ""},
                                                        {"step_id", "S1"},
                                                        {"duration_ms", 15},
                                                        {"status", "error"},
                                                        {"command_text", "SELECT nope"},
                                                        {"error_message", QVariant()}}));
    const QStringList lines = details.split('\n');
    EXPECT_EQ(lines[0], "ERROR DETAILS");
    EXPECT_EQ(lines[1], QString(59, QChar(0x2550)));
    EXPECT_EQ(lines[2], "Time: 2024-03-05 09:07:01");
    EXPECT_EQ(lines[3], "Source: manual_entry");
    EXPECT_EQ(lines[4], "Step ID: S1"); // no "Flow ID: " line for an empty flow id
    EXPECT_EQ(lines[5], "Duration: 15ms");
    EXPECT_TRUE(details.contains("Error Message:\n" + QString(59, QChar(0x2500)) + "\nUnknown error\n"));
    EXPECT_TRUE(details.endsWith("SQL Command:\n" + QString(59, QChar(0x2500)) + "\nSELECT nope\n"));

    const QString longDetails =
        buildLogErrorTooltip(entry({{"status", "error"}, {"command_text", QString(9000, 'q')}}));
    EXPECT_TRUE(longDetails.contains(QString(8000, 'q') +
                                     "...\n(Tooltip truncated \u2014 9000 characters total; see grid "
                                     "for full text)\n"));
    EXPECT_FALSE(longDetails.contains(QString(8001, 'q')));
}

TEST(CommandLogFormat, SelectAllCyclesOverTheLoadedEntriesOnly) {
    const ResultRows rows = {entry({{"log_id", 1}}), entry({{"log_id", 2}}), entry({{"log_id", QVariant()}})};
    const QSet<QString> selectable = selectableLogIds(rows);
    EXPECT_EQ(selectable, (QSet<QString>{"1", "2"}));
    EXPECT_EQ(selectAllState(selectable, {}), SelectAllState::none);
    EXPECT_EQ(selectAllState(selectable, {"1", "elsewhere"}), SelectAllState::mixed);
    EXPECT_EQ(selectAllState(selectable, {"1", "2"}), SelectAllState::all);
    // Mixed unticks both; a tick of an entry of another window stays.
    EXPECT_EQ(toggleSelectAll(selectable, {"1", "elsewhere"}), QSet<QString>{"elsewhere"});
    EXPECT_EQ(toggleSelectAll(selectable, {"elsewhere"}), (QSet<QString>{"1", "2", "elsewhere"}));
    EXPECT_EQ(toggleSelectAll(selectable, {"1", "2"}), QSet<QString>{});
}

TEST(CommandLogWindowModel, WholeLogUpToTheLimit) {
    CommandLogWindow window;
    window.reset(200);
    EXPECT_FALSE(window.windowed());
    EXPECT_EQ(window.windowSize(), 200);
    EXPECT_EQ(window.windowStart(), 0);
    EXPECT_EQ(window.countText(200), "200 entries");
    EXPECT_FALSE(window.canGoOlder());
    EXPECT_FALSE(window.canGoNewer());
    window.reset(0);
    EXPECT_EQ(window.windowSize(), 0);
}

TEST(CommandLogWindowModel, LongLogIsShownByWindowsSizedToTheHeight) {
    CommandLogWindow window;
    window.reset(201);
    ASSERT_TRUE(window.windowed());
    EXPECT_EQ(window.windowSize(), 50); // before the first layout
    EXPECT_EQ(window.windowStart(), 151);
    EXPECT_EQ(window.takeHeight(600), 9); // (600 - 48) / 56
    EXPECT_FALSE(window.takeHeight(600)); // unchanged
    EXPECT_EQ(window.startForSlider(window.sliderValue()), 192);
    window.setWindowStart(192);
    EXPECT_EQ(window.countText(9), "Showing 193\u2013201 of 201");
    EXPECT_FALSE(window.canGoNewer());
    EXPECT_TRUE(window.canGoOlder());
    window.setWindowStart(191);
    EXPECT_EQ(window.countText(9), "Showing 192\u2013200 of 201");
    EXPECT_NEAR(window.sliderForStart(191, true), 1.0 - 191.0 / 192.0, 1e-9);

    EXPECT_EQ(window.startForSlider(1.0), 0);
    window.setWindowStart(window.startForSlider(1.0));
    EXPECT_TRUE(window.countText(9).startsWith("Showing 1\u2013"));
    EXPECT_EQ(window.startForSlider(0.0), 192);
    EXPECT_EQ(window.sliderEntryNumber(1.0), 1);
    EXPECT_EQ(window.sliderEntryNumber(0.0), 193);
    window.setWindowStart(5000); // past the end: the newest window
    EXPECT_EQ(window.windowStart(), 192);

    const struct {
        double height;
        std::optional<int> records;
    } heights[] = {{300, 5},
                   {10000, 150},
                   {48, std::nullopt},
                   {0, std::nullopt},
                   {-5, std::nullopt},
                   {std::numeric_limits<double>::infinity(), std::nullopt},
                   {std::nan(""), std::nullopt}};
    for (const auto &c : heights) {
        CommandLogWindow fresh;
        fresh.reset(1000);
        EXPECT_EQ(fresh.takeHeight(c.height), c.records) << c.height;
    }
}

class CommandLogReadTest : public ProjectFixture {
protected:
    // Entries one second apart, numbered on from what the log holds.
    void addEntries(int n, const QString &status = "success") {
        manager.execute(QString("INSERT INTO kto_meta.command_log (log_id, ts_utc, command_text, source, status) "
                                "SELECT b + i, TIMESTAMP '2024-01-01' + to_seconds(b + i), 'SELECT ' || i, "
                                "'manual_entry', ? FROM range(%1) t(i), (SELECT count(*) AS b FROM "
                                "kto_meta.command_log)")
                            .arg(n),
                        {status});
    }
};

TEST_F(CommandLogReadTest, ReadsAnswerWhileALongStatementHoldsTheEngine) {
    addEntries(3);
    const kto::testing::LongStatement running(manager);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(CommandLogQuery::countEntries(manager, path), 3);
    EXPECT_EQ(CommandLogQuery::fetchWindow(manager, path, 10, 0).size(), 3);
    CommandLogQuery::ensureLogColumns(manager, path); // a current file: nothing waits for the engine
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(manager.hasActiveOperation());
}

TEST_F(CommandLogReadTest, OlderLogGainsItsColumnsAndReadsTheEngineAsSource) {
    manager.execute("DROP TABLE kto_meta.command_log");
    manager.execute("CREATE TABLE kto_meta.command_log (log_id BIGINT PRIMARY KEY, ts_utc TIMESTAMP, user_name TEXT, "
                    "flow_id TEXT, step_id TEXT, engine TEXT, command_text TEXT, status TEXT, rows_affected BIGINT, "
                    "duration_ms BIGINT, error_message TEXT)");
    manager.execute("INSERT INTO kto_meta.command_log VALUES (1, now(), '', '', '', 'duckdb', 'SELECT 1', 'success', "
                    "0, 5, NULL)");
    EXPECT_TRUE(CommandLogQuery::fetchWindow(manager, path, 10, 0).isEmpty()); // the select list needs the columns
    CommandLogQuery::ensureLogColumns(manager, path);
    const ResultRows rows = CommandLogQuery::fetchWindow(manager, path, 10, 0);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("source").toString(), "duckdb");
    EXPECT_TRUE(rows[0].value("result_summary").isNull());
    EXPECT_EQ(CommandLogEntryView::of(rows[0]).source, "Korvel");
}

// The newest entries include the unfinished ones: a statement running now and one the application
// never finished are shown with their state.
TEST_F(CommandLogReadTest, WindowOfALongLogEndsWithTheNewestEntry) {
    addEntries(249);
    addEntries(1, "interrupted");
    addEntries(1, "pending");
    CommandLogWindow window;
    window.reset(CommandLogQuery::countEntries(manager, path));
    EXPECT_EQ(CommandLogQuery::countEntries(manager, path), 251);
    window.takeHeight(48 + 56 * 50);
    const ResultRows rows = CommandLogQuery::fetchWindow(manager, path, window.windowSize(), window.lastStart());
    ASSERT_EQ(rows.size(), 50);
    EXPECT_EQ(rows.first().value("command_text").toString(), "SELECT 201");
    EXPECT_EQ(rows[48].value("status").toString(), "interrupted");
    EXPECT_EQ(rows.last().value("status").toString(), "pending");
    const auto ids = QSet<QString>{rows.last().value("log_id").toString(), rows[48].value("log_id").toString()};
    EXPECT_EQ(CommandLogQuery::fetchEntriesByLogIds(manager, path, ids).size(), 2);
}

TEST(ManualSqlDatabase, ProjectThenFlowFileThenScratch) {
    EXPECT_EQ(manualSqlDatabasePath(QString("/p/a.kto"), QString("/f/Sales.json"), "/s/t.duckdb"), "/p/a.kto");
    EXPECT_EQ(manualSqlDatabasePath(std::nullopt, QString("/f/Sales.flow.json"), "/s/t.duckdb"),
              "/f/Sales.flow.duckdb");
    EXPECT_EQ(manualSqlDatabasePath(std::nullopt, QString("/f/Sales"), "/s/t.duckdb"), "/f/Sales.duckdb");
    EXPECT_EQ(manualSqlDatabasePath(QString(), std::nullopt, "/s/t.duckdb"), "/s/t.duckdb");
}

TEST_F(CommandLogReadTest, ManualSqlKeepsTheProjectOpenAndClosesAScratchDatabase) {
    ManualSqlRequest onProject;
    onProject.sqlCode = "CREATE TABLE typed AS SELECT 1 AS a; SELECT * FROM typed;";
    onProject.projectPath = path;
    const ManualSqlOutcome first = runManualSql(manager, onProject);
    ASSERT_TRUE(first.result);
    EXPECT_EQ(first.result->successCount, 2);
    ASSERT_EQ(first.result->queryResults.size(), 1);
    EXPECT_TRUE(manager.isOpen());
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE source = 'manual_entry' AND status = 'success'")
                  .toLongLong(),
              2);

    manager.closeProject();
    ManualSqlRequest scratch;
    scratch.sqlCode = "CREATE TABLE kept AS SELECT 1 AS a; SELECT nope FROM kept;";
    scratch.scratchDatabasePath = dir.filePath("scratch.duckdb");
    const ManualSqlOutcome second = runManualSql(manager, scratch);
    EXPECT_EQ(second.databasePath, scratch.scratchDatabasePath);
    ASSERT_TRUE(second.result);
    EXPECT_EQ(second.result->errorCount, 1);
    EXPECT_EQ(second.result->failedStatementNumber, 2);
    EXPECT_FALSE(manager.isOpen());
    manager.openProject(scratch.scratchDatabasePath); // the table stays for the next run
    EXPECT_EQ(scalar("SELECT count(*) FROM kept").toLongLong(), 1);
    manager.closeProject();

    ManualSqlRequest unreadable;
    unreadable.sqlCode = "SELECT 1";
    unreadable.scratchDatabasePath = dir.filePath("no/such/folder/x.duckdb");
    const ManualSqlOutcome third = runManualSql(manager, unreadable);
    EXPECT_FALSE(third.result);
    EXPECT_TRUE(third.failure);
    EXPECT_FALSE(manager.isOpen());
}

} // namespace
