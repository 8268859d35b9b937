#include "project/command_log_writer.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace kto {

namespace {

const QString kInsert = QStringLiteral(
    "INSERT INTO kto_meta.command_log (log_id, ts_utc, user_name, project_id, flow_id, step_id, engine, "
    "command_text, source, status, rows_affected, duration_ms, result_summary, error_message, hash_of_result) "
    "VALUES ");
const QString kRowValues = QStringLiteral("(?, ?, NULL, NULL, ?, ?, 'duckdb', ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kUpdate = QStringLiteral(
    "UPDATE kto_meta.command_log SET status = ?, result_summary = ?, rows_affected = ?, duration_ms = ?, "
    "error_message = ?, hash_of_result = ? WHERE log_id = ?");
constexpr int kAttempts = 8;
constexpr std::chrono::milliseconds kPendingGrace{40};

QVariant nullable(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }
QVariant nullable(std::optional<qint64> value) { return value ? QVariant(*value) : QVariant(); }

void finish(CommandLogRow &row, const CommandLogEnd &end) {
    row.status = end.status;
    row.resultSummary = end.resultSummary;
    row.rowsAffected = end.rowsAffected;
    row.durationMs = end.durationMs;
    row.errorMessage = end.errorMessage;
    row.hashOfResult = end.hashOfResult;
}

QString errorOf(const std::exception &error) { return QString::fromUtf8(error.what()); }

} // namespace

CommandLogWriter::CommandLogWriter(Execute execute, Warn warn, bool threaded)
    : execute_(std::move(execute)), warn_(std::move(warn)), running_(threaded) {
    if (threaded)
        thread_ = std::thread([this] { loop(); });
}

CommandLogWriter::~CommandLogWriter() { stop(); }

qint64 CommandLogWriter::nextId() {
    std::lock_guard lock(idMutex_);
    lastId_ = std::max(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000, lastId_ + 1);
    return lastId_;
}

qint64 CommandLogWriter::idAfter(qint64 taken) {
    std::lock_guard lock(idMutex_);
    lastId_ = std::max(taken + 1, lastId_ + 1);
    return lastId_;
}

void CommandLogWriter::write(CommandLogRow row) { handOver(std::move(row)); }

void CommandLogWriter::end(CommandLogEnd end) { handOver(std::move(end)); }

void CommandLogWriter::write(LoggedSideWrites writes) { handOver(std::move(writes)); }

void CommandLogWriter::handOver(Item item) {
    std::unique_lock lock(queueMutex_);
    if (!running_) {
        lock.unlock();
        writeBatch({std::move(item)});
        return;
    }
    queue_.push_back(std::move(item));
    ++handedOver_;
    wake_.notify_one();
}

void CommandLogWriter::flush() {
    std::unique_lock lock(queueMutex_);
    const quint64 target = handedOver_;
    ++flushWaiters_;
    wake_.notify_one();
    drained_.wait(lock, [&] { return done_ >= target || !running_; });
    --flushWaiters_;
}

std::unique_lock<std::mutex> CommandLogWriter::pause() {
    flush();
    return std::unique_lock(writeMutex_);
}

void CommandLogWriter::stop() {
    {
        std::lock_guard lock(queueMutex_);
        if (!running_)
            return;
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::lock_guard lock(queueMutex_);
    running_ = false;
    drained_.notify_all();
}

void CommandLogWriter::loop() {
    std::unique_lock lock(queueMutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, and everything is written
        // A statement that ends soon after it began needs no row of its own while it runs: its end
        // comes in time to be written with it, in one insert. A long one gets its row a moment later.
        wake_.wait_for(lock, kPendingGrace, [this] { return stopping_ || flushWaiters_ > 0 || !onlyPendingQueued(); });
        std::vector<Item> items(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
        queue_.clear();
        const size_t count = items.size();
        lock.unlock();
        writeBatch(std::move(items));
        lock.lock();
        done_ += count;
        drained_.notify_all();
    }
}

bool CommandLogWriter::onlyPendingQueued() const {
    return std::all_of(queue_.begin(), queue_.end(), [](const Item &item) {
        const auto *row = std::get_if<CommandLogRow>(&item);
        return row && row->status == QLatin1String("pending");
    });
}

void CommandLogWriter::writeBatch(std::vector<Item> items) {
    std::lock_guard write(writeMutex_);
    Batch batch;
    std::unordered_map<qint64, size_t> rowOfId;
    for (Item &item : items) {
        if (auto *row = std::get_if<CommandLogRow>(&item)) {
            rowOfId[row->logId] = batch.rows.size();
            batch.rows.push_back(std::move(*row));
        } else if (auto *end = std::get_if<CommandLogEnd>(&item)) {
            if (const auto found = rowOfId.find(end->logId); found != rowOfId.end())
                finish(batch.rows[found->second], *end); // not written yet: it goes in finished
            else
                batch.ends.push_back(std::move(*end));
        } else {
            batch.sideWrites.push_back(std::move(std::get<LoggedSideWrites>(item)));
        }
    }
    if (!writeTogether(batch))
        writeOneByOne(std::move(batch));
}

// One transaction for the whole batch; false (and nothing written) when any part fails.
bool CommandLogWriter::writeTogether(const Batch &batch) {
    if (batch.rows.size() + batch.ends.size() + batch.sideWrites.size() == 1)
        return false; // a single write needs no transaction of its own
    try {
        execute_(QStringLiteral("BEGIN TRANSACTION"), {});
        try {
            if (!batch.rows.empty())
                insertRows(batch.rows);
            for (const CommandLogEnd &end : batch.ends)
                update(end);
            for (const LoggedSideWrites &writes : batch.sideWrites)
                for (const auto &[sql, params] : writes.statements)
                    execute_(sql, params);
            execute_(QStringLiteral("COMMIT"), {});
            return true;
        } catch (const std::exception &) {
            execute_(QStringLiteral("ROLLBACK"), {});
            return false;
        }
    } catch (const std::exception &error) {
        warn_(QStringLiteral("Warning: Failed to write the command log: ") + errorOf(error));
        return false;
    }
}

// Each write on its own, so one failure costs only its own part; a row whose id is taken tries new ids.
void CommandLogWriter::writeOneByOne(Batch batch) {
    for (CommandLogRow &row : batch.rows) {
        const qint64 planned = row.logId;
        QString lastError;
        bool written = false;
        for (int attempt = 0; attempt < kAttempts && !written; ++attempt) {
            try {
                insertRows({row});
                written = true;
            } catch (const std::exception &error) {
                lastError = errorOf(error);
                row.logId = idAfter(row.logId);
            }
        }
        if (!written)
            warn_(QStringLiteral("Warning: Failed to log before command: ") + lastError);
        // An end must never reach a row that is not this entry's, nor a row of someone else's.
        if (!written || row.logId != planned)
            movedIds_[planned] = written ? row.logId : -1;
    }
    for (const CommandLogEnd &end : batch.ends) {
        try {
            update(end);
        } catch (const std::exception &error) {
            warn_(QStringLiteral("Warning: Failed to log after command (logId=%1): %2").arg(end.logId).arg(errorOf(error)));
        }
    }
    for (const LoggedSideWrites &writes : batch.sideWrites)
        runSideWrites(writes);
}

// A group of side writes stands or falls together.
void CommandLogWriter::runSideWrites(const LoggedSideWrites &writes) {
    try {
        const bool grouped = writes.statements.size() > 1;
        if (grouped)
            execute_(QStringLiteral("BEGIN TRANSACTION"), {});
        try {
            for (const auto &[sql, params] : writes.statements)
                execute_(sql, params);
            if (grouped)
                execute_(QStringLiteral("COMMIT"), {});
        } catch (const std::exception &) {
            if (grouped)
                execute_(QStringLiteral("ROLLBACK"), {});
            throw;
        }
    } catch (const std::exception &error) {
        warn_(writes.warning + errorOf(error));
    }
}

void CommandLogWriter::insertRows(const std::vector<CommandLogRow> &rows) {
    QStringList placeholders;
    QVariantList values;
    for (const CommandLogRow &row : rows) {
        placeholders.append(kRowValues);
        values << row.logId << row.at << nullable(row.flowId) << nullable(row.stepId) << row.commandText << row.source
               << row.status << nullable(row.rowsAffected) << nullable(row.durationMs) << nullable(row.resultSummary)
               << nullable(row.errorMessage) << nullable(row.hashOfResult);
    }
    execute_(kInsert + placeholders.join(QStringLiteral(", ")), values);
}

void CommandLogWriter::update(const CommandLogEnd &end) {
    const auto moved = movedIds_.find(end.logId);
    const qint64 id = moved != movedIds_.end() ? moved->second : end.logId;
    if (id < 0)
        return; // its row could not be written
    execute_(kUpdate, {end.status, nullable(end.resultSummary), nullable(end.rowsAffected), end.durationMs,
                       nullable(end.errorMessage), nullable(end.hashOfResult), id});
}

} // namespace kto
