#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kto {

class CommandLogJournal;

// A kto_meta.command_log row as the logger hands it over; the texts are already redacted.
struct CommandLogRow {
    qint64 logId = -1;
    QDateTime at;
    std::optional<QString> flowId;
    std::optional<QString> stepId;
    QString commandText;
    QString source;
    QString status;
    std::optional<qint64> rowsAffected;
    std::optional<qint64> durationMs;
    std::optional<QString> resultSummary;
    std::optional<QString> errorMessage;
    std::optional<QString> hashOfResult;
};

// Statements that keep other project bookkeeping in step with a logged statement (the table
// metadata), written in order with the log rows; `warning` is printed when they fail.
struct LoggedSideWrites {
    QList<std::pair<QString, QVariantList>> statements;
    QString warning;
};

// The end of a row written as "pending", with the bookkeeping of its statement: the two always go in
// together, so a row that reads finished after a crash has its metadata too.
struct CommandLogEnd {
    qint64 logId = -1;
    QString status;
    std::optional<QString> resultSummary;
    std::optional<qint64> rowsAffected;
    qint64 durationMs = 0;
    std::optional<QString> errorMessage;
    std::optional<QString> hashOfResult;
    LoggedSideWrites sideWrites;
};

// A finished copy of a row the writer wrote as "pending" while its statement ran, committed in the
// statement's own transaction (which could not see the pending row) under the id `by`: once it is in the
// file the pending row `replaced` goes, and the next open deletes it after a kill in between.
struct CommandLogReplacement {
    qint64 replaced = -1;
    qint64 by = -1;
};

// Writes command-log rows on a thread of its own, through a connection of its own: the engine's cost
// of a write lies in its transaction, and a flow of short statements would otherwise spend most of
// its time there. A statement's "pending" row goes in while the statement runs once it has run for
// kGrace (a statement that ends sooner has its row go in finished, in its own transaction when it has
// one: an import then commits once); what has piled up while a transaction ran goes in with
// the next one, and a row whose end arrives before it was written goes in finished.
// While `held` says so (a flow run is under way) the writer stays out of the database on its own:
// a write beside a running statement slows that statement far more than the write costs, so rows
// wait for a flush, and only a statement still running after kRunGrace gets its pending row written.
// Without a thread (`threaded` false) every row is written before the call returns.
// A statement in a transaction of its own claims what waits and writes it there, its own row finished,
// so the row commits exactly when the statement does (see Claim).
// With a journal, everything handed over is appended to it at once and the journal is emptied whenever
// all of it is in the database, so a killed process leaves what the database lacks in the journal.
class CommandLogWriter {
public:
    // Runs one statement and returns the rows it changed.
    using Execute = std::function<qint64(const QString &sql, const QVariantList &params)>;
    using Warn = std::function<void(const QString &line)>;
    using Held = std::function<bool()>;
    using Statements = QList<std::pair<QString, QVariantList>>;
    // Appends rows to schema.table in bulk, each holding the named columns in order.
    using Append = std::function<void(const QString &schema, const QString &table, const QStringList &columns,
                                      const QList<QVariantList> &rows)>;
    // Runs the side writes of a batch, which may take fewer statements together than one by one.
    using Apply = std::function<void(const Statements &, const Execute &)>;
    using Entry = std::variant<CommandLogRow, CommandLogEnd>;
    class Claim;

    // Inserts the rows as they are, in one statement through `execute`.
    static void insertRows(const std::vector<CommandLogRow> &rows, const Execute &execute);
    // Whether a log of this shape takes the writer's rows and ends: `prepare` throws for a statement that does not
    // bind. A transaction that would write them checks first, since a failed statement would end it.
    static bool takesEntries(const std::function<void(const QString &sql)> &prepare);

    // Long enough for most imports and statements to end first, since the journal already keeps a
    // running statement's row through a crash; a statement running longer shows as pending.
    static constexpr std::chrono::milliseconds kGrace{1000};
    static constexpr std::chrono::milliseconds kRunGrace{2000};

    // With `append`, the rows of a batch go in through it instead of an insert statement (which costs
    // the engine twice as much for a run's two dozen rows).
    CommandLogWriter(Execute execute, Warn warn, bool threaded, Held held = {}, Apply apply = {}, Append append = {},
                     std::shared_ptr<CommandLogJournal> journal = {});
    ~CommandLogWriter();
    CommandLogWriter(const CommandLogWriter &) = delete;
    CommandLogWriter &operator=(const CommandLogWriter &) = delete;

    // Ids rise with the clock (microseconds) and never repeat within this writer.
    qint64 nextId();
    void write(CommandLogRow row);
    void end(CommandLogEnd end);
    // Writes the entries as one batch before returning, past the queue and the journal (what a journal
    // recovered at the open of the project).
    void writeNow(std::vector<Entry> entries);
    // Returns when everything handed over before the call is in the log (or has failed with a warning).
    void flush();
    // Whether something has waited in the queue for longer than `wait`.
    bool waitedLongerThan(std::chrono::milliseconds wait) const;
    // The finished rows still waiting in the queue (their ends applied), for a reader that follows the
    // log without making the writer write.
    std::vector<CommandLogRow> finishedRowsWaiting() const;
    // Flushes and keeps the writer out of the database while the returned lock is held: for statements
    // that need no other transaction beside them (a checkpoint) or that read the log.
    std::unique_lock<std::mutex> pause();
    // Flushes and ends the thread; later rows are written at once, as without a thread.
    void stop();
    // Takes the rows and side writes not yet written out of the queue (ends of rows already written
    // stay) and keeps the writer out of the database until the claim is gone.
    Claim claim();

private:
    using Item = Entry;
    void handOver(Item item);
    // A fresh id above one that turned out to be taken (ids of the same clock reading were written before).
    qint64 idAfter(qint64 taken);
    void loop();
    // When the writer writes what waits without being asked; none until it is woken. queueMutex_ held.
    std::optional<std::chrono::steady_clock::time_point> dueTime() const;
    bool onlyRowsQueued() const; // queueMutex_ held
    bool isHeld() const;
    void writeBatch(std::vector<Item> items);
    // The database lacks what the journal holds: the next open puts it back.
    void keepJournal();
    struct Batch {
        std::vector<CommandLogRow> rows;
        std::vector<CommandLogEnd> ends;
        std::vector<LoggedSideWrites> sideWrites;
    };
    static Batch batchOf(std::vector<Item> items);
    // The id a row was written under (another one when its planned id was taken); -1 when it never went in.
    qint64 writtenIdOf(qint64 logId) const;
    // Says, on the debug log, which entries a committed batch holds.
    static void noteWritten(const Batch &batch);
    bool writeTogether(const Batch &batch);
    void writeOneByOne(Batch batch);
    void writeBody(const Batch &batch, const Execute &execute, const Append &append = {});
    void runSideWrites(const LoggedSideWrites &writes);
    bool update(const CommandLogEnd &end, const Execute &execute);
    void giveBack(std::vector<Item> items);
    void markWritten(size_t count);

    Execute execute_;
    Warn warn_;
    Held held_;
    Apply apply_;
    Append append_;
    std::shared_ptr<CommandLogJournal> journal_;
    std::mutex idMutex_;
    qint64 lastId_ = 0;
    // Held while the writer is in the database, from taking items out of the queue to writing them;
    // pause() and claim() take it too. Taken before queueMutex_.
    std::mutex writeMutex_;
    mutable std::mutex queueMutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<Item> queue_;
    std::chrono::steady_clock::time_point queuedSince_; // when the queue last stopped being empty
    // The queued "pending" row of the statement running now, if any, and when it was handed over.
    qint64 openRowId_ = -1;
    std::chrono::steady_clock::time_point openRowSince_;
    quint64 handedOver_ = 0;
    quint64 done_ = 0;
    int flushWaiters_ = 0;
    bool stopping_ = false;
    bool running_ = false;
    // A row that had to take another id (its planned one was taken): its end follows it.
    std::unordered_map<qint64, qint64> movedIds_;
    std::thread thread_;
};

// What waited in the writer's queue, for a transaction on another connection of the same file: the
// caller writes it there, finishing its own entry's row when that row is among it, and says when the
// transaction committed. A claim gone without that hands everything back to the writer.
class CommandLogWriter::Claim {
public:
    Claim(Claim &&) = default;
    ~Claim();

    // Whether the entry's row is still unwritten (and so part of the claim).
    bool holds(qint64 logId) const;
    // A held row goes in with its end.
    void finish(const CommandLogEnd &end);
    // The claimed rows and side writes, statement by statement; throws on the first failure.
    void writeWith(const Execute &execute);
    // The end of `row`, which the writer wrote already (its statement ran past the grace, or a reader of
    // the log had it written), inside the claim's transaction. Written before the transaction's first
    // statement, the row is seen there and ended in place; written later, it is not, so a finished copy
    // goes in under a new id, the journal says before the commit which row it replaces, and committed()
    // deletes the pending one. Returns the id of the finished row; throws when a write fails.
    qint64 endWritten(const CommandLogRow &row, const CommandLogEnd &end, const Execute &execute);
    // The transaction has committed: the replaced pending rows are deleted through `execute`, outside it.
    void committed(const Execute &execute);

private:
    friend class CommandLogWriter;
    Claim(CommandLogWriter &writer, std::unique_lock<std::mutex> lock, std::vector<Item> items);

    CommandLogWriter *writer_;
    std::unique_lock<std::mutex> lock_;
    std::vector<Item> items_;
    size_t count_ = 0;
    bool committed_ = false;
    // The pending rows finished copies replace, and how many journal lines saying so are counted.
    std::vector<qint64> replaced_;
    size_t replacementsJournaled_ = 0;
};

} // namespace kto
