#include "project/command_log_writer.h"

#include "project/command_log_journal.h"
#include "project/project_open_log.h"
#include "text/readable_message.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <unordered_set>

namespace kto {

namespace {

const QStringList kColumns = {
    QStringLiteral("log_id"),         QStringLiteral("ts_utc"),        QStringLiteral("user_name"),
    QStringLiteral("project_id"),     QStringLiteral("flow_id"),       QStringLiteral("step_id"),
    QStringLiteral("engine"),         QStringLiteral("command_text"),  QStringLiteral("source"),
    QStringLiteral("status"),         QStringLiteral("rows_affected"), QStringLiteral("duration_ms"),
    QStringLiteral("result_summary"), QStringLiteral("error_message"), QStringLiteral("hash_of_result")};
const QString kInsert =
    QStringLiteral("INSERT INTO kto_meta.command_log (%1) VALUES ").arg(kColumns.join(QStringLiteral(", ")));
const QString kRowValues = QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kUpdate = QStringLiteral(
    "UPDATE kto_meta.command_log SET status = ?, result_summary = ?, rows_affected = ?, duration_ms = ?, "
    "error_message = ?, hash_of_result = ? WHERE log_id = ?");
const QString kDelete = QStringLiteral("DELETE FROM kto_meta.command_log WHERE log_id = ?");
constexpr int kAttempts = 8;

QVariant nullable(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }
QVariant nullable(std::optional<qint64> value) { return value ? QVariant(*value) : QVariant(); }

// A row's values in the order of kColumns (no user or project: the log has none to give).
QVariantList valuesOf(const CommandLogRow &row) {
    return {row.logId,
            row.at,
            QVariant(),
            QVariant(),
            nullable(row.flowId),
            nullable(row.stepId),
            QStringLiteral("duckdb"),
            row.commandText,
            row.source,
            row.status,
            nullable(row.rowsAffected),
            nullable(row.durationMs),
            nullable(row.resultSummary),
            nullable(row.errorMessage),
            nullable(row.hashOfResult)};
}

void finishRow(CommandLogRow &row, const CommandLogEnd &end) {
    row.status = end.status;
    row.resultSummary = end.resultSummary;
    row.rowsAffected = end.rowsAffected;
    row.durationMs = end.durationMs;
    row.errorMessage = end.errorMessage;
    row.hashOfResult = end.hashOfResult;
}

// The engine's message without its stack traces, as every warning of the log says it.
QString errorOf(const std::exception &error) { return bookkeepingFailure(QString::fromUtf8(error.what())); }

} // namespace

CommandLogWriter::CommandLogWriter(Execute execute, Warn warn, bool threaded, Held held, Apply apply, Append append,
                                   std::shared_ptr<CommandLogJournal> journal)
    : execute_(std::move(execute)), warn_(std::move(warn)), held_(std::move(held)), apply_(std::move(apply)),
      append_(std::move(append)), journal_(std::move(journal)), running_(threaded) {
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

void CommandLogWriter::writeNow(std::vector<Entry> entries) {
    std::lock_guard write(writeMutex_);
    writeBatch(std::move(entries));
}

void CommandLogWriter::handOver(Item item) {
    std::unique_lock lock(queueMutex_);
    if (!running_) {
        lock.unlock();
        std::lock_guard write(writeMutex_);
        writeBatch({std::move(item)});
        return;
    }
    // In the journal before the queue, in the queue's order: a kill from here on finds it there.
    if (journal_)
        std::visit([this](const auto &entry) { journal_->append(entry); }, item);
    const bool wasEmpty = queue_.empty();
    const auto now = std::chrono::steady_clock::now();
    if (wasEmpty)
        queuedSince_ = now;
    if (const auto *row = std::get_if<CommandLogRow>(&item); row && row->status == QLatin1String("pending")) {
        openRowId_ = row->logId;
        openRowSince_ = now;
    } else if (const auto *end = std::get_if<CommandLogEnd>(&item); end && end->logId == openRowId_) {
        openRowId_ = -1;
    }
    queue_.push_back(std::move(item));
    ++handedOver_;
    // A held writer has nothing to do until its deadline, which only a first item sets.
    if (wasEmpty || !isHeld())
        wake_.notify_one();
}

bool CommandLogWriter::isHeld() const { return held_ && held_(); }

bool CommandLogWriter::waitedLongerThan(std::chrono::milliseconds wait) const {
    std::lock_guard lock(queueMutex_);
    return !queue_.empty() && std::chrono::steady_clock::now() - queuedSince_ > wait;
}

std::vector<CommandLogRow> CommandLogWriter::finishedRowsWaiting() const {
    std::unique_lock lock(queueMutex_);
    std::vector<Item> waiting(queue_.begin(), queue_.end());
    lock.unlock();
    std::vector<CommandLogRow> rows = batchOf(std::move(waiting)).rows; // as they will be written
    std::erase_if(rows, [](const CommandLogRow &row) { return row.status == QLatin1String("pending"); });
    return rows;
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
        // A finished row (a comment block) waits as well, for the next statement to claim it. The
        // grace runs from the oldest row waiting, so rows that statements keep claiming in time never
        // cost a transaction of the writer's (which the next statement's claim would wait for).
        // Within a run nothing goes in until a flush, but the pending row of a statement that has run
        // for kRunGrace.
        while (!stopping_ && flushWaiters_ == 0 && !queue_.empty()) {
            const auto due = dueTime();
            if (due && std::chrono::steady_clock::now() >= *due)
                break;
            if (due)
                wake_.wait_until(lock, *due);
            else
                wake_.wait_for(lock, kRunGrace); // looks again whether the run still holds it
        }
        if (queue_.empty())
            continue; // claimed meanwhile
        // Items leave the queue only with the write lock held, so a claim sees each one either queued
        // or written.
        lock.unlock();
        std::unique_lock write(writeMutex_);
        lock.lock();
        std::vector<Item> items(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
        queue_.clear();
        openRowId_ = -1; // written now, whatever its end
        lock.unlock();
        const size_t count = items.size();
        if (count > 0)
            writeBatch(std::move(items));
        write.unlock();
        markWritten(count);
        lock.lock();
    }
}

void CommandLogWriter::markWritten(size_t count) {
    std::lock_guard lock(queueMutex_);
    done_ += count;
    // Nothing handed over is missing from the database (a claim's items count only once committed).
    if (journal_ && done_ == handedOver_ && queue_.empty())
        journal_->clear();
    drained_.notify_all();
}

CommandLogWriter::Claim CommandLogWriter::claim() {
    {
        std::lock_guard queue(queueMutex_);
        if (!running_)
            return Claim(*this, {}, {}); // every row is written when it is handed over
    }
    std::unique_lock write(writeMutex_);
    std::lock_guard queue(queueMutex_);
    std::vector<Item> taken;
    std::deque<Item> kept;
    std::unordered_set<qint64> rows;
    for (Item &item : queue_) {
        if (const auto *row = std::get_if<CommandLogRow>(&item))
            rows.insert(row->logId);
        const auto *end = std::get_if<CommandLogEnd>(&item);
        if (end && !rows.count(end->logId))
            kept.push_back(std::move(item)); // its row is in the log already
        else
            taken.push_back(std::move(item));
    }
    queue_ = std::move(kept);
    return Claim(*this, std::move(write), std::move(taken));
}

void CommandLogWriter::giveBack(std::vector<Item> items) {
    std::unique_lock lock(queueMutex_);
    if (!running_) {
        lock.unlock();
        std::lock_guard write(writeMutex_);
        writeBatch(std::move(items));
        return;
    }
    if (queue_.empty())
        queuedSince_ = std::chrono::steady_clock::now();
    queue_.insert(queue_.begin(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    wake_.notify_one();
}

bool CommandLogWriter::takesEntries(const std::function<void(const QString &sql)> &prepare) {
    try {
        for (const QString &sql : {kInsert + kRowValues, kUpdate, kDelete})
            prepare(sql);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

CommandLogWriter::Claim::Claim(CommandLogWriter &writer, std::unique_lock<std::mutex> lock, std::vector<Item> items)
    : writer_(&writer), lock_(std::move(lock)), items_(std::move(items)), count_(items_.size()) {}

CommandLogWriter::Claim::~Claim() {
    if (!writer_ || committed_)
        return;
    // Rolled back: the copies journaled replacements name are not in the file, so the lines hold nothing
    // the file lacks.
    if (replacementsJournaled_ > 0)
        writer_->markWritten(replacementsJournaled_);
    if (items_.empty())
        return;
    lock_ = {}; // the writer takes over again
    writer_->giveBack(std::move(items_));
}

bool CommandLogWriter::Claim::holds(qint64 logId) const {
    return std::any_of(items_.begin(), items_.end(), [&](const Item &item) {
        const auto *row = std::get_if<CommandLogRow>(&item);
        return row && row->logId == logId;
    });
}

void CommandLogWriter::Claim::finish(const CommandLogEnd &end) {
    for (Item &item : items_)
        if (auto *row = std::get_if<CommandLogRow>(&item); row && row->logId == end.logId)
            finishRow(*row, end);
}

void CommandLogWriter::Claim::writeWith(const Execute &execute) {
    if (!items_.empty())
        writer_->writeBody(batchOf(items_), execute);
}

qint64 CommandLogWriter::Claim::endWritten(const CommandLogRow &row, const CommandLogEnd &end, const Execute &execute) {
    const qint64 written = writer_->writtenIdOf(end.logId);
    if (written >= 0 &&
        execute(kUpdate, {end.status, nullable(end.resultSummary), nullable(end.rowsAffected), end.durationMs,
                          nullable(end.errorMessage), nullable(end.hashOfResult), written}) == 1)
        return written;
    CommandLogRow copy = row;
    finishRow(copy, end);
    copy.logId = writer_->nextId();
    writer_->insertRows({copy}, execute);
    if (written < 0)
        return copy.logId; // the pending row never went in: the copy is the only one
    replaced_.push_back(written);
    if (!lock_.owns_lock() || !writer_->journal_)
        return copy.logId; // a writer without a thread has no journal
    // Counted as handed over until the pending row is gone, so the journal keeps the line until then.
    std::lock_guard lock(writer_->queueMutex_);
    writer_->journal_->append(CommandLogReplacement{written, copy.logId});
    ++writer_->handedOver_;
    ++replacementsJournaled_;
    return copy.logId;
}

void CommandLogWriter::Claim::committed(const Execute &execute) {
    if (std::exchange(committed_, true))
        return;
    noteWritten(batchOf(items_));
    size_t done = count_;
    size_t journaled = replacementsJournaled_;
    for (const qint64 replaced : replaced_) {
        try {
            execute(kDelete, {replaced});
            if (journaled > 0) {
                --journaled;
                ++done;
            }
        } catch (const std::exception &error) {
            // The journal keeps the line, so the next open deletes the row.
            writer_->warn_(QStringLiteral("Warning: Failed to remove the pending log entry %1 of a finished "
                                          "statement: %2")
                               .arg(replaced)
                               .arg(errorOf(error)));
        }
    }
    writer_->markWritten(done);
}

qint64 CommandLogWriter::writtenIdOf(qint64 logId) const {
    const auto moved = movedIds_.find(logId);
    return moved != movedIds_.end() ? moved->second : logId;
}

std::optional<std::chrono::steady_clock::time_point> CommandLogWriter::dueTime() const {
    if (isHeld()) {
        if (openRowId_ < 0)
            return std::nullopt;
        return openRowSince_ + kRunGrace;
    }
    if (!onlyRowsQueued())
        return std::chrono::steady_clock::now();
    return queuedSince_ + kGrace;
}

bool CommandLogWriter::onlyRowsQueued() const {
    return std::all_of(queue_.begin(), queue_.end(),
                       [](const Item &item) { return std::holds_alternative<CommandLogRow>(item); });
}

// Rows with the ends handed over before they were written, ends of rows written before, side writes.
CommandLogWriter::Batch CommandLogWriter::batchOf(std::vector<Item> items) {
    Batch batch;
    std::unordered_map<qint64, size_t> rowOfId;
    for (Item &item : items) {
        if (auto *row = std::get_if<CommandLogRow>(&item)) {
            rowOfId[row->logId] = batch.rows.size();
            batch.rows.push_back(std::move(*row));
        } else {
            auto &end = std::get<CommandLogEnd>(item);
            if (!end.sideWrites.statements.isEmpty())
                batch.sideWrites.push_back(std::move(end.sideWrites));
            if (const auto found = rowOfId.find(end.logId); found != rowOfId.end())
                finishRow(batch.rows[found->second], end); // not written yet: it goes in finished
            else
                batch.ends.push_back(std::move(end));
        }
    }
    return batch;
}

void CommandLogWriter::noteWritten(const Batch &batch) {
    for (const CommandLogRow &row : batch.rows)
        if (row.status != QLatin1String("pending"))
            debugProjectLine(
                QStringLiteral("Successfully updated log entry %1 with status=%2").arg(row.logId).arg(row.status));
    for (const CommandLogEnd &end : batch.ends)
        if (end.logId >= 0)
            debugProjectLine(
                QStringLiteral("Successfully updated log entry %1 with status=%2").arg(end.logId).arg(end.status));
}

// Called with writeMutex_ held.
void CommandLogWriter::writeBatch(std::vector<Item> items) {
    Batch batch = batchOf(std::move(items));
    if (writeTogether(batch))
        noteWritten(batch);
    else
        writeOneByOne(std::move(batch));
}

void CommandLogWriter::writeBody(const Batch &batch, const Execute &execute, const Append &append) {
    if (!batch.rows.empty() && append) {
        QList<QVariantList> rows;
        for (const CommandLogRow &row : batch.rows)
            rows.append(valuesOf(row));
        append(QStringLiteral("kto_meta"), QStringLiteral("command_log"), kColumns, rows);
    } else if (!batch.rows.empty()) {
        insertRows(batch.rows, execute);
    }
    for (const CommandLogEnd &end : batch.ends)
        update(end, execute);
    Statements statements;
    for (const LoggedSideWrites &writes : batch.sideWrites)
        statements += writes.statements;
    if (apply_) {
        apply_(statements, execute);
        return;
    }
    for (const auto &[sql, params] : statements)
        execute(sql, params);
}

// One transaction for the whole batch; false (and nothing written) when any part fails.
bool CommandLogWriter::writeTogether(const Batch &batch) {
    if (batch.rows.size() + batch.ends.size() + batch.sideWrites.size() == 1)
        return false; // a single write needs no transaction of its own
    try {
        execute_(QStringLiteral("BEGIN TRANSACTION"), {});
    } catch (const std::exception &error) {
        warn_(QStringLiteral("Warning: The command log could not be written: ") + errorOf(error));
        return false;
    }
    try {
        writeBody(batch, execute_, append_);
        execute_(QStringLiteral("COMMIT"), {});
        return true;
    } catch (const std::exception &failure) {
        // Each part is written on its own next, and says what keeps it out.
        try {
            execute_(QStringLiteral("ROLLBACK"), {});
        } catch (const std::exception &rollback) {
            // A COMMIT the engine refused has ended the transaction itself: nothing is left to roll back.
            if (!QString::fromUtf8(rollback.what()).contains(QLatin1String("no transaction is active")))
                warn_(QStringLiteral("Warning: Failed to write the command log: %1 Rolling it back failed too: %2")
                          .arg(errorOf(failure), errorOf(rollback)));
        }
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
                insertRows({row}, execute_);
                written = true;
            } catch (const std::exception &error) {
                lastError = errorOf(error);
                row.logId = idAfter(row.logId);
            }
        }
        if (!written) {
            keepJournal();
            warn_(QStringLiteral(
                      "Warning: The command log could not take the entry of a statement, so the log lacks it: ") +
                  lastError);
        } else
            noteWritten({.rows = {row}});
        // An end must never reach a row that is not this entry's, nor a row of someone else's.
        if (!written || row.logId != planned)
            movedIds_[planned] = written ? row.logId : -1;
    }
    for (const CommandLogEnd &end : batch.ends) {
        try {
            if (update(end, execute_))
                noteWritten({.ends = {end}});
        } catch (const std::exception &error) {
            keepJournal();
            warn_(
                QStringLiteral("Warning: The command log could not take how its entry %1 ended, so the entry does not "
                               "say: %2")
                    .arg(end.logId)
                    .arg(errorOf(error)));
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
        keepJournal();
        warn_(writes.warning + errorOf(error));
    }
}

void CommandLogWriter::keepJournal() {
    if (journal_)
        journal_->keep();
}

void CommandLogWriter::insertRows(const std::vector<CommandLogRow> &rows, const Execute &execute) {
    QStringList placeholders;
    QVariantList values;
    for (const CommandLogRow &row : rows) {
        placeholders.append(kRowValues);
        values += valuesOf(row);
    }
    execute(kInsert + placeholders.join(QStringLiteral(", ")), values);
}

bool CommandLogWriter::update(const CommandLogEnd &end, const Execute &execute) {
    const qint64 id = writtenIdOf(end.logId);
    if (id < 0)
        return false; // its row could not be written
    execute(kUpdate, {end.status, nullable(end.resultSummary), nullable(end.rowsAffected), end.durationMs,
                      nullable(end.errorMessage), nullable(end.hashOfResult), id});
    return true;
}

} // namespace kto
