#include "runner/task_tracker.h"

#include "interpreter/group_loop_kto_command.h"
#include "interpreter/sql_statement_splitter.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"

#include <QDateTime>
#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <set>
#include <tuple>
#include <thread>

namespace kto {

namespace {

const QString kSource = QStringLiteral("Visual Flow");
constexpr int kNoGroupOwner = 0;

bool isCodeLine(const QString &trimmed) { return !trimmed.startsWith(QStringLiteral("--")); }

// A comment line that speaks of the group that follows it.
bool isGroupPreambleComment(const QString &lower) {
    static const QStringList words = {QStringLiteral("group:"),
                                      QStringLiteral("loop:"),
                                      QStringLiteral("group loop"),
                                      QStringLiteral("runtime loop"),
                                      QStringLiteral("auto-filter"),
                                      QStringLiteral("iteration count is resolved"),
                                      QStringLiteral("clear extract append")};
    for (const QString &word : words)
        if (lower.contains(word))
            return true;
    return lower.startsWith(QStringLiteral("-- ---")) &&
           (lower.contains(QStringLiteral("group")) || lower.contains(QStringLiteral("loop")));
}

} // namespace

QString peelTrailingGroupPreamble(QString &buffer) {
    if (buffer.trimmed().isEmpty())
        return {};
    const QStringList lines = buffer.split(QLatin1Char('\n'));
    qsizetype keep = lines.size();
    while (keep > 0) {
        const QString lower = lines.at(keep - 1).trimmed().toLower();
        const bool partOfPreamble = lower.isEmpty() || lower.startsWith(QStringLiteral("drop table if exists")) ||
                                    (!isCodeLine(lower) && isGroupPreambleComment(lower));
        if (!partOfPreamble)
            break;
        --keep;
    }
    QString preamble = lines.mid(keep).join(QLatin1Char('\n')).trimmed();
    if (preamble.isEmpty())
        return {};
    buffer = lines.mid(0, keep).join(QLatin1Char('\n'));
    if (!buffer.isEmpty() && !buffer.endsWith(QLatin1Char('\n')))
        buffer += QLatin1Char('\n');
    return preamble;
}

TaskSections parseSqlCodeBySteps(const QString &sqlCode) {
    TaskSections sections;
    QString header;
    std::optional<int> current;
    QString buffer;
    bool seenMarker = false;
    bool inGroup = false;
    QString groupBuffer;
    QList<int> members;
    auto flush = [&] {
        if (current && !buffer.trimmed().isEmpty())
            sections.byStep.insert(*current, buffer.trimmed());
        buffer.clear();
    };
    for (const QString &line : sqlCode.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        const std::optional<int> step = SqlStepMarker::stepNumberOf(trimmed);
        if (step)
            sections.stepNames.insert(*step, *SqlStepMarker::taskNameOf(trimmed));
        if (!inGroup && isCodeLine(trimmed) && GroupLoopKtoCommand::beginHead().match(trimmed).hasMatch()) {
            // The group's comments and the DROPs of its append targets run with the group, not with
            // the task written before it.
            const QString preamble = peelTrailingGroupPreamble(buffer);
            flush();
            current.reset();
            members.clear();
            groupBuffer = (preamble.isEmpty() ? QString() : preamble + QLatin1Char('\n')) + line + QLatin1Char('\n');
            inGroup = true;
            continue;
        }
        if (inGroup) {
            groupBuffer += line + QLatin1Char('\n');
            if (step) {
                members.append(*step);
                seenMarker = true;
            }
            if (isCodeLine(trimmed) && GroupLoopKtoCommand::endOnly().match(trimmed).hasMatch()) {
                const int owner = members.isEmpty() ? kNoGroupOwner : members.first();
                sections.byStep.insert(owner, groupBuffer.trimmed());
                for (int member : members.mid(1))
                    sections.byStep.insert(member, QStringLiteral("-- (Executed inside Flow loop with ") +
                                                       sections.stepNames.value(owner) + QLatin1Char(')'));
                groupBuffer.clear();
                members.clear();
                inGroup = false;
            }
            continue;
        }
        if (step) {
            flush();
            current = step;
            buffer = line + QLatin1Char('\n');
            seenMarker = true;
        } else if (!seenMarker) {
            header += line + QLatin1Char('\n');
        } else if (current && (!trimmed.isEmpty() || !buffer.trimmed().isEmpty())) {
            buffer += line + QLatin1Char('\n');
        }
    }
    if (inGroup)
        sections.byStep.insert(members.isEmpty() ? kNoGroupOwner : members.first(), groupBuffer.trimmed());
    else
        flush();
    sections.headerComments = header.trimmed();
    return sections;
}

QVariantMap TrackedRunResult::toVariantMap() const {
    QVariantMap map = run.toVariantMap();
    map.insert(QStringLiteral("stoppedOnError"), stoppedOnError);
    map.insert(QStringLiteral("failedTaskName"), failedTaskName ? QVariant(*failedTaskName) : QVariant());
    return map;
}

namespace {

// Statuses of one tracked run, shared by the run and the watch; every change reaches the sink.
class StatusBoard {
public:
    StatusBoard(const QList<RaruzazizTask> &order, TaskStatusSink *sink) : sink_(sink) {
        for (const RaruzazizTask &task : order) {
            ids_.append(task.id);
            statuses_.insert(task.id, task.status);
        }
    }
    std::recursive_mutex &mutex() { return mutex_; }
    TaskStatus status(const QString &id) {
        std::lock_guard lock(mutex_);
        return statuses_.value(id);
    }
    void set(const QString &id, TaskStatus status) {
        std::lock_guard lock(mutex_);
        statuses_.insert(id, status);
        if (sink_)
            sink_->setTaskStatus(id, status);
    }
    // The watch saw a finished statement of the running task.
    void watchedSuccess(const QString &id) {
        std::lock_guard lock(mutex_);
        const qsizetype position = ids_.indexOf(id);
        for (qsizetype i = 0; i <= position; ++i)
            if (statuses_.value(ids_.at(i)) == TaskStatus::inProgress)
                set(ids_.at(i), TaskStatus::completed);
    }
    void fail(const QString &id) {
        std::lock_guard lock(mutex_);
        set(id, TaskStatus::failed);
        for (const QString &other : ids_)
            if (other != id && statuses_.value(other) == TaskStatus::inProgress)
                set(other, TaskStatus::notProcessed);
    }

private:
    std::recursive_mutex mutex_;
    QStringList ids_;
    QHash<QString, TaskStatus> statuses_;
    TaskStatusSink *sink_;
};

// Polls the command log on the manager's watch connection for the finished rows of the running
// task, matched by its exact step id and the run's flow id.
class CommandLogWatch {
public:
    CommandLogWatch(DuckDbManager &manager, StatusBoard &board, std::optional<QString> flowId,
                    std::chrono::milliseconds interval)
        : manager_(manager), board_(board), flowId_(std::move(flowId)), interval_(interval),
          thread_([this] { loop(); }) {}
    ~CommandLogWatch() { stop(); }

    void follow(const QString &taskId, const QString &stepId) {
        std::lock_guard lock(board_.mutex());
        taskId_ = taskId;
        stepId_ = stepId;
        since_ = QDateTime::currentDateTimeUtc().addMSecs(-1);
    }
    void unfollow() {
        std::lock_guard lock(board_.mutex());
        taskId_.clear();
    }
    void stop() {
        {
            std::lock_guard lock(wakeMutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    // The end of a clean run: every section's outcome is known, so instead of one last read of the log
    // the last task's clean end counts as the finished rows that read would find.
    void stopAfterCleanRun() {
        stop();
        std::lock_guard lock(board_.mutex());
        if (!taskId_.isEmpty())
            board_.watchedSuccess(taskId_);
    }

private:
    void loop() {
        std::unique_lock lock(wakeMutex_);
        for (;;) {
            wake_.wait_for(lock, interval_, [this] { return stopping_; });
            if (stopping_)
                return;
            lock.unlock();
            try {
                check();
            } catch (const std::exception &error) {
                std::cout << "Error checking command_log: " << error.what() << std::endl;
            }
            lock.lock();
        }
    }

    void check() {
        QString taskId, stepId;
        QDateTime since;
        {
            std::lock_guard lock(board_.mutex());
            taskId = taskId_;
            stepId = stepId_;
            since = since_;
        }
        if (taskId.isEmpty() || !manager_.isOpen())
            return;
        QString sql =
            QStringLiteral("SELECT log_id, ts_utc, status, error_message FROM kto_meta.command_log WHERE step_id = ? "
                           "AND status IN ('success', 'error') AND ts_utc >= ? AND ");
        QVariantList params{stepId, since};
        if (flowId_ && !flowId_->isEmpty()) {
            sql += QStringLiteral("flow_id = ?");
            params.append(*flowId_);
        } else {
            sql += QStringLiteral("(flow_id IS NULL OR flow_id = '')");
        }
        // The committed rows and the finished ones still waiting in the log writer: making the writer
        // write out what waits would put a transaction beside the statement running.
        QList<FinishedEntry> entries;
        for (const ResultRow &row : manager_.watchQuery(sql, params, DuckDbManager::LogReads::committed))
            entries.append({row.value(QStringLiteral("ts_utc")).toDateTime(),
                            row.value(QStringLiteral("log_id")).toLongLong(),
                            row.value(QStringLiteral("status")).toString(),
                            row.value(QStringLiteral("error_message")).toString()});
        if (SqlLogger *logger = manager_.sqlLogger())
            for (const CommandLogRow &row : logger->finishedEntriesWaiting())
                if (row.stepId == stepId && sameFlow(row.flowId) && row.at >= since)
                    entries.append({row.at, row.logId, row.status, row.errorMessage.value_or(QString())});
        std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
            return std::tie(a.at, a.logId) < std::tie(b.at, b.logId); // as the log orders them
        });
        std::lock_guard lock(board_.mutex());
        if (taskId_ != taskId) // the section ended meanwhile; its own outcome decides
            return;
        for (const FinishedEntry &entry : entries) {
            if (!seen_.insert(entry.logId).second)
                continue;
            // A statement cancelled by Stop is logged as an error, but the run ends as a stop: the
            // runner's own outcome decides, whenever this poll lands.
            if (entry.status == QLatin1String("error") && !isEngineCancelError(entry.errorMessage)) {
                if (board_.status(taskId) != TaskStatus::completed) // a clean section's outcome stands
                    board_.fail(taskId);
                return;
            }
            // Only a success moves the task along: a row marked interrupted (or any other state) says
            // nothing about this run's work.
            if (entry.status == QLatin1String("success"))
                board_.watchedSuccess(taskId);
        }
    }

    struct FinishedEntry {
        QDateTime at;
        qint64 logId;
        QString status;
        QString errorMessage;
    };
    bool sameFlow(const std::optional<QString> &flowId) const {
        if (flowId_ && !flowId_->isEmpty())
            return flowId == flowId_;
        return !flowId || flowId->isEmpty();
    }

    DuckDbManager &manager_;
    StatusBoard &board_;
    std::optional<QString> flowId_;
    std::chrono::milliseconds interval_;
    QString taskId_, stepId_;
    QDateTime since_;
    std::set<qint64> seen_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

void add(ScriptRunResult &total, const ScriptRunResult &part) {
    total.successCount += part.successCount;
    total.errorCount += part.errorCount;
    total.errors += part.errors;
    total.commandFailures += part.commandFailures;
    for (const auto &entry : part.queryResults) {
        auto same = std::find_if(total.queryResults.begin(), total.queryResults.end(),
                                 [&](const auto &held) { return held.first == entry.first; });
        if (same != total.queryResults.end())
            same->second = entry.second;
        else
            total.queryResults.append(entry);
    }
}

void logComments(DuckDbManager &manager, const QString &comments, const std::optional<QString> &flowId,
                 TaskVariableServices &variables) {
    if (comments.trimmed().isEmpty() || !manager.isOpen())
        return;
    logCommentOnlyStatement(manager, comments, kSource, flowId, std::nullopt, variables);
}

} // namespace

TrackedRunResult executeSqlCodeWithTaskTracking(DuckDbManager &manager, const TrackedRunRequest &request) {
    const DuckDbManager::RunScope run(manager);
    QList<RaruzazizTask> order;
    for (const RaruzazizTask &task : request.executionOrder)
        if (!request.onlyTaskIds || request.onlyTaskIds->contains(task.id))
            order.append(task);
    StatusBoard board(order, request.statuses);
    if (!request.continueIncompleteOnly)
        for (const RaruzazizTask &task : order)
            board.set(task.id, TaskStatus::notProcessed);
    TrackedRunResult result;
    const auto firstOpen = std::find_if(order.begin(), order.end(), [&](const RaruzazizTask &task) {
        return board.status(task.id) != TaskStatus::completed;
    });
    if (firstOpen == order.end())
        return result;
    board.set(firstOpen->id, TaskStatus::inProgress);

    QHash<QString, int> stepOfTask;
    for (auto it = request.stepTaskIds.begin(); it != request.stepTaskIds.end(); ++it)
        stepOfTask.insert(it.value(), it.key());
    const TaskSections sections = parseSqlCodeBySteps(request.sqlCode);
    TaskVariableServices plainVariables;
    TaskVariableServices &variables = request.services.variables ? *request.services.variables : plainVariables;
    CommandLogWatch watch(manager, board, request.flowId, request.watchInterval);
    auto finish = [&](bool stopped) {
        watch.stop();
        if (stopped && request.onTrackingStopped)
            request.onTrackingStopped();
        result.run.hasError = result.run.errorCount > 0;
        if (!result.run.errors.isEmpty())
            result.run.firstError = result.run.errors.first();
        return result;
    };
    logComments(manager, sections.headerComments, request.flowId, variables);
    QStringList pending;
    for (const RaruzazizTask &task : order) {
        if (request.shouldAbort && request.shouldAbort()) {
            result.run.abortedByUser = true;
            return finish(true);
        }
        if (request.continueIncompleteOnly && board.status(task.id) == TaskStatus::completed)
            continue;
        const QString section = sections.byStep.value(stepOfTask.value(task.id, -1));
        if (section.trimmed().isEmpty())
            continue; // no section of its own: its status stays
        const LeadingComments split = splitLeadingComments(section);
        if (split.comments && !split.comments->isEmpty())
            pending.append(*split.comments);
        if (split.body.isEmpty()) {
            board.set(task.id, TaskStatus::completed);
            continue;
        }
        logComments(manager, pending.join(QLatin1Char('\n')), request.flowId, variables);
        pending.clear();
        if (board.status(task.id) != TaskStatus::completed)
            board.set(task.id, TaskStatus::inProgress);
        UnifiedRunOptions options;
        options.source = kSource;
        options.flowId = request.flowId;
        options.stepId = task.name;
        options.shouldAbort = request.shouldAbort;
        options.onGroupLoopProgress = request.onGroupLoopProgress;
        options.onGroupLoopComplete = request.onGroupLoopComplete;
        options.feedback = request.feedback;
        options.services = request.services;
        options.statementsBefore = result.run.successCount;
        watch.follow(task.id, task.name);
        try {
            const ScriptRunResult part = executeSqlCodeUnified(manager, split.body, options);
            add(result.run, part);
            // A statement cancelled by Stop ends the run as a stop, not as the task's failure.
            if (part.abortedByUser || part.cancelled) {
                watch.unfollow();
                // Its section was cut short: whatever the watch saw finish of it, the task did not.
                board.set(task.id, TaskStatus::notProcessed);
                result.run.abortedByUser = true;
                result.failedTaskName = task.name;
                result.failedTaskId = task.id;
                return finish(true);
            }
            if (part.errorCount > 0) {
                watch.unfollow();
                board.fail(task.id);
                result.stoppedOnError = true;
                result.failedTaskName = task.name;
                result.failedTaskId = task.id;
                return finish(true);
            }
            board.set(task.id, TaskStatus::completed);
        } catch (const std::exception &error) {
            watch.unfollow();
            result.run.errorCount += 1;
            result.run.errors.append(QStringLiteral("Error executing task ") + task.name + QStringLiteral(": ") +
                                     QString::fromUtf8(error.what()));
            board.fail(task.id);
            result.stoppedOnError = true;
            result.failedTaskName = task.name;
            result.failedTaskId = task.id;
            return finish(true);
        }
    }
    logComments(manager, pending.join(QLatin1Char('\n')), request.flowId, variables);
    watch.stopAfterCleanRun();
    return finish(false);
}

} // namespace kto
