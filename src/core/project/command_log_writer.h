#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kto {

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

// The end of a row written as "pending".
struct CommandLogEnd {
    qint64 logId = -1;
    QString status;
    std::optional<QString> resultSummary;
    std::optional<qint64> rowsAffected;
    qint64 durationMs = 0;
    std::optional<QString> errorMessage;
    std::optional<QString> hashOfResult;
};

// Statements that keep other project bookkeeping in step with a logged statement (the table
// metadata), written in order with the log rows; `warning` is printed when they fail.
struct LoggedSideWrites {
    QList<std::pair<QString, QVariantList>> statements;
    QString warning;
};

// Writes command-log rows on a thread of its own, through a connection of its own: the engine's cost
// of a write lies in its transaction, and a flow of short statements would otherwise spend most of
// its time there. A statement's "pending" row goes in while the statement runs (or, for a statement
// that ends at once, together with its end); what has piled up while a transaction ran goes in with
// the next one, and a row whose end arrives before it was written goes in finished.
// Without a thread (`threaded` false) every row is written before the call returns.
class CommandLogWriter {
public:
    using Execute = std::function<void(const QString &sql, const QVariantList &params)>;
    using Warn = std::function<void(const QString &line)>;

    CommandLogWriter(Execute execute, Warn warn, bool threaded);
    ~CommandLogWriter();
    CommandLogWriter(const CommandLogWriter &) = delete;
    CommandLogWriter &operator=(const CommandLogWriter &) = delete;

    // Ids rise with the clock (microseconds) and never repeat within this writer.
    qint64 nextId();
    void write(CommandLogRow row);
    void end(CommandLogEnd end);
    void write(LoggedSideWrites writes);
    // Returns when everything handed over before the call is in the log (or has failed with a warning).
    void flush();
    // Flushes and keeps the writer out of the database while the returned lock is held: for statements
    // that need no other transaction beside them (a checkpoint) or that read the log.
    std::unique_lock<std::mutex> pause();
    // Flushes and ends the thread; later rows are written at once, as without a thread.
    void stop();

private:
    using Item = std::variant<CommandLogRow, CommandLogEnd, LoggedSideWrites>;
    void handOver(Item item);
    // A fresh id above one that turned out to be taken (ids of the same clock reading were written before).
    qint64 idAfter(qint64 taken);
    void loop();
    bool onlyPendingQueued() const; // queueMutex_ held
    void writeBatch(std::vector<Item> items);
    struct Batch {
        std::vector<CommandLogRow> rows;
        std::vector<CommandLogEnd> ends;
        std::vector<LoggedSideWrites> sideWrites;
    };
    bool writeTogether(const Batch &batch);
    void writeOneByOne(Batch batch);
    void runSideWrites(const LoggedSideWrites &writes);
    void insertRows(const std::vector<CommandLogRow> &rows);
    void update(const CommandLogEnd &end);

    Execute execute_;
    Warn warn_;
    std::mutex idMutex_;
    qint64 lastId_ = 0;
    // Held while the writer is in the database; pause() takes it too.
    std::mutex writeMutex_;
    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<Item> queue_;
    quint64 handedOver_ = 0;
    quint64 done_ = 0;
    int flushWaiters_ = 0;
    bool stopping_ = false;
    bool running_ = false;
    // A row that had to take another id (its planned one was taken): its end follows it.
    std::unordered_map<qint64, qint64> movedIds_;
    std::thread thread_;
};

} // namespace kto
