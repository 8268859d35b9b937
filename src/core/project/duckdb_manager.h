#pragma once

#include "engine/database.h"
#include "project/fetch_copy_ledger.h"
#include "project/project_lock_holder.h"
#include "project/project_open_log.h"
#include "project/result_row.h"
#include "project/table_metadata_registry.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kto {

class SqlLogger;
struct CommandLogRow;
struct CommandLogEnd;
class ProjectFileLock;
class ProjectFormatUpgrade;

// What a logged statement gives back.
struct QueryResult {
    ResultRows rows;      // empty unless the statement produced a result set
    qint64 rowCount = 0;  // rows of a result set, else the rows the statement changed
    qint64 elapsedMs = 0; // the engine call alone, without the command-log writes
    // The rows a CREATE TABLE ... AS put in its table, as the engine reports them; none for other statements.
    std::optional<qint64> createdTableRows;
};

// Where a logged statement came from, beyond its source label.
struct LoggedCommandLinks {
    std::optional<QString> flowId = std::nullopt;
    std::optional<QString> scriptId = std::nullopt;
    std::optional<QString> stepId = std::nullopt;
    CreationFrames through = {}; // the scripts and flows the statement runs in, for the tables it makes
    // Called once the statement has run and before its transaction commits, which for a statement that made a large
    // table is the engine writing it into the project file.
    std::function<void()> statementDone = {};
};

// The one owner of the open project file. Statements on its connection are serialised (a DuckDB
// connection must not run two at once), so callers on a worker thread and the UI thread may share it;
// cancelActiveOperation() may be called from any thread. Failures come back as DuckDbException.
class DuckDbManager {
public:
    DuckDbManager();
    ~DuckDbManager();
    DuckDbManager(const DuckDbManager &) = delete;
    DuckDbManager &operator=(const DuckDbManager &) = delete;

    // The process-wide manager; tests construct their own.
    static DuckDbManager &instance();

    // A handle for work on another thread: the destructor waits until every handle has been let go, so
    // work started before the manager goes never uses it afterwards. Take it where the work is started
    // and keep it in the work only, not in a reply queued to the starting thread (a reply that never
    // runs would keep the destructor waiting).
    std::shared_ptr<DuckDbManager> share();

    // The sink of the open steps (the shell's start-up log); null restores standard output.
    void setOpenLog(ProjectOpenLog *log);
    ProjectOpenLog &openLog() const;

    bool isOpen() const;
    QString projectPath() const;
    // Why the open project could be opened only read-only (a read-only file system, a file or folder this
    // user may not write); none while it is open for writing or closed. Logged commands are then refused.
    std::optional<QString> readOnlyReason() const;
    SqlLogger *sqlLogger() const;
    bool excelExtensionLoaded() const;
    bool hasActiveOperation() const;
    // How far the statement running on the project's connection is (0 to 100), as the engine estimates it
    // once it has run a moment; none otherwise. Safe to call from any thread while the statement runs.
    std::optional<double> statementProgress() const;

    // Refuses while a project is open.
    void openProject(const QString &path);
    // True when this call opened the file; the caller then closes it when done.
    bool ensureOpen(const QString &path);
    // Never fails.
    void closeProject(bool skipCheckpoint = false);
    // What the opens since the last call found and did beside the project that the user must hear of (a
    // write-ahead log put aside, or replayed only in part, the project opened read-only); each is said once
    // until another project is opened.
    QStringList takeOpenWarnings();

    // Plain statements, not logged. With parameters the text must be one statement and the values are
    // bound; without, the text may hold several statements.
    int execute(const QString &sql, const QVariantList &params = {});
    // With ExactValues::asText, decimals and 128-bit integers come back as the engine's text, digit for digit.
    ResultRows query(const QString &sql, const QVariantList &params = {}, ExactValues exact = ExactValues::asQtTypes);
    // Always prepared, so the text can only ever be one statement; for SQL assembled by a generator.
    ResultRows querySingleStatement(const QString &sql, const QVariantList &params = {});
    // Whether the project holds the table `schema`.`table` (a table, not a view), and its columns' names,
    // looked up by name as the engine binds it: without a query of the catalog's listings, the first of
    // which costs a run about 10 ms.
    bool hasTable(const QString &schema, const QString &table);
    std::optional<QStringList> tableColumns(const QString &schema, const QString &table);

    // A statement of the project's own bookkeeping tables (making the table metadata's table, the checkpoint after
    // altering it). With a transaction of the caller's open on the main connection it runs on the watchers'
    // connection instead, so that the table is there for the log writer whatever that transaction does; a
    // CHECKPOINT, which the open transaction would refuse, runs when the transaction ends.
    void executeBookkeeping(const QString &sql);

    // Runs the text as a query whatever its first word; the result decides whether rows come back.
    // Leaves a row in kto_meta.command_log and keeps the table metadata in step. A single statement
    // that may run inside a transaction commits together with its log row and metadata (one commit
    // instead of a second one by the log writer); when that bookkeeping fails, the work is rolled back
    // and the statement runs once more without it, since logging never makes the logged work fail.
    QueryResult runLoggedCommand(const QString &source, const QString &command, const LoggedCommandLinks &links = {});

    // Held for the length of a run (a flow, a batch step, a script; nested scopes count as one). Within
    // a run, as outside one, a statement that fits a transaction commits together with its finished log
    // row and its table metadata, so a kill at any moment leaves the log and the metadata true of every
    // committed table. What the run cannot put in a statement's transaction waits in the log writer,
    // which keeps out of the database on its own while the run lasts: the pending row of the statement
    // running (written once it has run for CommandLogWriter::kRunGrace, or when the log is read), the
    // rows of comment blocks (which the next statement takes into its transaction), and the entries of
    // failed statements and of statements that run without a transaction of their own, which go in at
    // the latest when kRunBookkeepingWait has passed or the run ends. Until they are in the file they
    // are in the command-log journal, which the next open replays after a killed process, marking each
    // statement that never ended as interrupted (see CommandLogJournal).
    // A stop within a run holds until the run ends: every later logged command or load on the run's
    // thread fails as cancelled without starting, so a stop that comes after the interpreter's last
    // look and before the engine's start still ends the run.
    class RunScope {
    public:
        explicit RunScope(DuckDbManager &manager);
        ~RunScope();
        RunScope(const RunScope &) = delete;
        RunScope &operator=(const RunScope &) = delete;

    private:
        DuckDbManager &manager_;
    };
    static constexpr std::chrono::milliseconds kRunBookkeepingWait{1000};
    bool inRun() const;
    // Whether the run on this thread has been stopped: work of the run outside the engine (a program it waits
    // for) polls it.
    bool runStopRequested() const;

    // Whether a BEGIN of the caller's is still open on the main connection, its work neither committed nor
    // rolled back: closing the project would roll it back.
    bool callerTransactionLeftOpen();
    // Rolls back a transaction of the caller's that is still open, with a logged ROLLBACK; the log entries of its
    // statements then read "rolled back", ended by `ender` (such as "the ROLLBACK at the end of the run"). Gives the
    // number of its statements whose work was undone, its BEGIN among them; none when no transaction was open.
    std::optional<int> rollbackCallerTransaction(const QString &ender);

    // An application command the interpreter carries out (an import, an export, an external script). Inside a
    // transaction of the caller's it is part of that transaction: its loads join it, a failure of theirs rolls it
    // back whole (as a failed statement aborts it), and its log entry stays pending until the transaction ends and
    // then reads as the transaction's statements do.
    class ApplicationCommandScope {
    public:
        ApplicationCommandScope(DuckDbManager &manager, const QString &command);
        ~ApplicationCommandScope();
        ApplicationCommandScope(const ApplicationCommandScope &) = delete;
        ApplicationCommandScope &operator=(const ApplicationCommandScope &) = delete;

    private:
        DuckDbManager &manager_;
    };
    // The end of an application command's entry, held with the caller's transaction when one is open; false when
    // none is, and the caller writes it.
    bool holdInCallerTransaction(const QString &source, const CommandLogRow &row, const CommandLogEnd &end);
    // The command failed inside the caller's transaction: the transaction's entries name it.
    void noteFailureInCallerTransaction(const QString &command);
    // Runs `work` (statements through this manager) in one transaction: its own, or the caller's where one is open,
    // which a failure of `work` then rolls back whole.
    void inOneTransaction(const std::function<void()> &work);

    // Runs `work` on the main connection inside one transaction, as one operation: other statements wait,
    // and a failure or a cancel rolls all of it back. Inside a transaction of the caller's it joins that one. A cancel
    // from any thread turns `cancelled` true (work that loops polls it) and interrupts the statement running. For loads
    // through the appender.
    void runInTransaction(const std::function<void(Connection &, const std::atomic<bool> &cancelled)> &work);

    // A query against a throwaway in-memory database; the project is not touched.
    static ResultRows queryEphemeral(const QString &sql);

    // The watchers' connection (command-log watch, viewers): a second connection to the open file,
    // usable while a statement runs on the main one. Never cancelled by cancelActiveOperation.
    // A read of the command log sees the entries in flight (it waits for the log writer) unless it
    // asks for the committed rows only.
    enum class LogReads { withEntriesInFlight, committed };
    ResultRows watchQuery(const QString &sql, const QVariantList &params = {},
                          LogReads reads = LogReads::withEntriesInFlight);

    // A read for the window that must not wait behind a run holding the main connection: the project open
    // here is read on the watchers' connection (it sees committed work only); another path is opened for
    // the read and closed again.
    ResultRows readBesideRun(const QString &path, const QString &sql, const QVariantList &params = {});

    // The table viewer's reads: exactly one SELECT (see Connection::querySingleSelect) on a reader
    // connection. Rows share the watchers' connection; counts have one of their own, so a slow count never
    // holds up a page. interruptReader stops what runs on a lane (a count the user no longer waits for).
    // A TIME, DECIMAL, HUGEINT or UHUGEINT value comes as its text with every digit, as the viewer shows it.
    enum class ReaderLane { Rows, Count };
    ResultRows readerSelect(const QString &sql, ReaderLane lane = ReaderLane::Rows);
    void interruptReader(ReaderLane lane);

    // Chart queries: exactly one SELECT on a connection of their own, so a chart neither waits behind a
    // run nor stops one. Each query carries its own stop; stopChartQuery ends that query only (one still
    // queued behind another chart's never starts) and never waits for it.
    struct ChartQueryStop {
        std::atomic<bool> stopped{false};
    };
    ResultRows chartQuery(const QString &sql, const std::shared_ptr<ChartQueryStop> &stop);
    void stopChartQuery(const std::shared_ptr<ChartQueryStop> &stop);

    void cancelActiveOperation();
    bool consumeUserCancelRequest();

    // Drops the per-task working tables that flow runs leave behind; returns how many.
    int cleanupTemporaryTaskTables(const std::function<bool()> &shouldAbort);
    // Whether a table name has the form of a per-task working table.
    static bool isTaskTableName(const QString &name);

    void markExcelExtensionLoaded();

    static QString normalizePath(const QString &path);
    static bool sameProjectPath(const QString &a, const QString &b);

private:
    struct CancellationToken {
        std::atomic<bool> cancelled{false};
    };

    // Runs one statement under `token` (a new one when null); a token cancelled before the statement
    // starts makes it fail as cancelled without running.
    Result runStatement(const QString &sql, const QVariantList &params, const QString &failurePrefix,
                        const QString &closedMessage, bool alwaysPrepare = false,
                        std::shared_ptr<CancellationToken> token = nullptr);
    void clearToken(const std::shared_ptr<CancellationToken> &token);
    // A logged command's statement and what its log entry needs from the result.
    struct CommandRun {
        QueryResult outcome;
        std::optional<ResultRows> resultRows; // set only when the statement produced a result set
        bool changesNoTable = false;          // a query or a variable's setting, which may safely run again
    };
    CommandRun runCommandStatement(const QString &command, const std::shared_ptr<CancellationToken> &token);
    [[noreturn]] void failCommand(qint64 logId, qint64 elapsedMs, const std::exception &error);
    // Opens the main connection's transaction for a logged command that fits one; false when it runs
    // without (several statements, a kind that must not run inside a transaction, the caller's own
    // transaction open, the log not written this way in this session).
    bool beginCommandTransaction(const QString &command);
    struct CommitOutcome {
        bool committed = false;
        bool commitRefused = false;             // the COMMIT itself failed: whether it kept the change is unknown
        QString failure;                        // why the commit failed
        std::optional<QString> rollbackFailure; // the engine's refusal of the rollback that followed
    };
    // Writes the entries in flight, the command's finished row and its metadata, then commits; when any of
    // that fails, all of it is rolled back.
    CommitOutcome commitCommandTransaction(const CommandLogRow &pending, const CommandRun &run,
                                           const QList<std::pair<QString, QVariantList>> &writes);
    static QString commitFailureText(const CommitOutcome &commit);
    // Ends the command's transaction; the engine's error when the transaction is still open after it.
    std::optional<QString> rollbackCommandTransaction();
    // A warning of the statement's log entry or metadata, noted when the file could not be written or read.
    void warnOfBookkeeping(const QString &warning);
    // Fails the statement when a write of its record (or an earlier one) failed that way.
    static void refuseUnrecordedWork(SqlLogger &logger);
    // Whether a transaction statement left a transaction of the caller's open on the main connection.
    bool transactionOpenOnMain();
    // Whether the main connection's transaction refuses every statement after a failure: a COMMIT then rolls it
    // back.
    bool transactionAbortedOnMain();
    // The logged statements of the caller's transaction, whose entries read "rolled back" when its work does not
    // stay (see duckdb_manager_caller_transaction.cpp).
    struct CallerTransactionRecord;
    // After a statement on the main connection that began inside the caller's transaction or was a transaction
    // statement: notes the transaction opening, or ending and with it whether its work stayed.
    void noteCallerTransaction(const QString &sql, bool wasOpen, bool failed, bool abortedBefore);
    void noteCallerTransactionAfterFailure(const QString &sql, bool wasOpen);
    // The close would roll back a transaction of the caller's with logged work in it: it is rolled back first.
    void rollbackCallerTransactionAtClose();
    // COMMIT or END, the statements that end a transaction by committing it.
    static bool isCommitStatement(const QString &sql);
    // A logged statement that ran (`end`, held until the transaction ends, with its pending `row` when known) or
    // failed inside the caller's transaction; false when none is open.
    bool recordInCallerTransaction(const QString &source, const LoggedCommandLinks &links, const QString &command,
                                   const CommandLogEnd *end, const CommandLogRow *row = nullptr);
    // The COMMIT of the caller's transaction, which writes the finished entries of its statements, their table
    // metadata and its own entry inside the transaction, so they are in the project exactly when its work is. What
    // the engine kept is read after it answers, whatever its answer or a stop made of the COMMIT.
    QueryResult commitCallerTransaction(const CommandLogRow &pending, const std::shared_ptr<CancellationToken> &token);
    // The entries of a transaction's statements read "rolled back", with why.
    void markRolledBack(const CallerTransactionRecord &record, const QString &message);
    // A statement that reads the command log first waits for the entries in flight (see SqlLogger).
    std::unique_lock<std::mutex> settleLogFor(const QString &sql);
    // The engine forgets an interrupt that reaches it before its statement has begun, so a cancelled
    // statement (the main connection's or a chart's) is interrupted again until it ends. Called with
    // stateMutex_ held.
    void startInterrupter();
    void stopInterrupter();
    void closeConnections(bool skipCheckpoint);
    // Puts back what the command-log journal holds and marks the statements that never ended.
    void recoverCommandLog(const QString &projectPath);
    void releaseProjectLock(const QString &projectPath);

    // The count of handles out (see share()).
    struct Shares;
    std::shared_ptr<Shares> shares_;
    void waitForShares();

    // Held for every operation that uses the connection or changes what is open.
    mutable std::recursive_mutex operationMutex_;
    // Guards the fields below for readers on other threads (cancel, state queries); never held while
    // the engine works.
    mutable std::mutex stateMutex_;
    std::mutex watchMutex_;
    std::mutex countMutex_;
    std::mutex chartMutex_;

    // Held from before the engine opens the file until after it has closed it (see ProjectFileLock).
    std::unique_ptr<ProjectFileLock> projectLock_;
    QStringList openWarnings_;
    QStringList saidWarnings_;
    QString openWarningsPath_; // the project both are of
    std::optional<QString> readOnlyReason_;
    bool marksLog_ = false; // a project of the older format, whose log this session marks (see markSessionLog)
    std::unique_ptr<Database> database_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Connection> watchConnection_;
    std::unique_ptr<Connection> countConnection_;
    std::unique_ptr<Connection> chartConnection_;
    std::shared_ptr<ChartQueryStop> chartStop_; // the chart query running now
    QString projectPath_;
    std::unique_ptr<SqlLogger> sqlLogger_;
    std::shared_ptr<CancellationToken> activeToken_;
    // Spans a logged command (its log entry and its statement), so a stop between the two still counts.
    std::shared_ptr<CancellationToken> commandToken_;
    std::thread interrupter_;
    bool interrupterRunning_ = false;
    bool userCancelRequested_ = false;
    // Where the engine opened a read-only project through a link, to show it without a log that is not its own.
    std::unique_ptr<QTemporaryDir> viewWithoutLog_;
    // The rewrite of an older storage format that the open is doing: a stop stops it too.
    ProjectFormatUpgrade *formatUpgrade_ = nullptr;
    // While a logged command commits or rolls back, a stop cancels the tokens but leaves the connection
    // alone: the statement has ended, and an interrupt would cut its commit or rollback short.
    bool finishingCommand_ = false;
    // Guarded by operationMutex_.
    bool callerTransactionOpen_ = false;
    std::shared_ptr<CallerTransactionRecord> callerRecord_;
    std::optional<QString> callerTransactionEnder_; // what ends it when no statement of the caller's does
    std::optional<QString> commitRefusal_;          // a COMMIT that rolled back a failed transaction
    std::optional<QString> applicationCommand_;     // the one running (see ApplicationCommandScope)
    // A failure of work that joined the caller's transaction: it is rolled back, naming the command.
    void rollbackCallerTransactionAfterFailure();
    bool checkpointAfterCallerTransaction_ = false;
    bool commandTransactionsOff_ = false;
    FetchCopyLedger fetchCopies_;
    bool excelExtensionLoaded_ = false;
    ProjectOpenLog *openLog_ = nullptr;
    std::atomic<int> runDepth_{0};
    // Guarded by stateMutex_: the thread of the outermost run scope, and whether a stop came during it.
    std::thread::id runThread_;
    bool runStopped_ = false;
    bool runStoppedHere() const; // called with stateMutex_ held
    void refuseWorkOfAStoppedRun() const;
};

} // namespace kto
