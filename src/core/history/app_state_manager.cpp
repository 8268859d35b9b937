/*
 * Captures the page's state through callbacks, passes it to the history and, on undo or redo,
 * hands the stored state back through other callbacks. Each step is logged to standard output.
 * Until initialize() has supplied both sources, capturing yields nothing and the push and reset
 * calls return silently.
 */
#include "history/app_state_manager.h"

#include <QTextStream>

namespace kto {

namespace {

void undoLog(const QString &line) {
    QTextStream(stdout) << QString::fromUtf8("\xF0\x9F\x93\x9D UNDO LOG: ") << line << '\n';
}

QString spotsText(const HistoryManager &history) {
    return QStringLiteral("Now using %1/%2 spots (cursor at %3)")
        .arg(history.size())
        .arg(HistoryManager::kSlotCount)
        .arg(history.cursor());
}

} // namespace

void AppStateManager::initialize(ConnectionsSource connections, TasksSource tasks, Restore restore) {
    connections_ = std::move(connections);
    tasks_ = std::move(tasks);
    restore_ = std::move(restore);
    pushCurrentState();
}

// Call this before initialize() if the first state is to include the groups: a state captured
// without a source stores an empty array, and undoing to it would hand that empty array to
// `restore`.
void AppStateManager::linkGroups(std::function<Json()> source, std::function<void(const Json &)> restore) {
    groupsSource_ = std::move(source);
    groupsRestore_ = std::move(restore);
}

std::optional<Snapshot> AppStateManager::capture() const {
    if (!connections_ || !tasks_)
        return std::nullopt;
    return Snapshot::fromAppState(tasks_(), connections_(), groupsSource_ ? groupsSource_() : Json::array());
}

void AppStateManager::pushCurrentState() {
    const std::optional<Snapshot> snapshot = capture();
    if (!snapshot)
        return;
    if (history_.pushSnapshot(*snapshot))
        undoLog(QStringLiteral("Snapshot saved. ") + spotsText(history_));
    else
        undoLog(QStringLiteral("Snapshot skipped (identical to previous state)"));
}

void AppStateManager::pushCurrentStateDebounced() {
    const std::optional<Snapshot> snapshot = capture();
    if (!snapshot)
        return;
    history_.pushSnapshotDebounced(*snapshot);
    undoLog(QStringLiteral("Debounced snapshot queued (will be processed in %1ms)")
                .arg(HistoryManager::kDebounceMilliseconds));
}

void AppStateManager::resetWithCurrentState() {
    const std::optional<Snapshot> snapshot = capture();
    if (!snapshot)
        return;
    history_.resetWithBaseline(*snapshot);
    undoLog(QStringLiteral("History reset with baseline. ") + spotsText(history_));
}

// The history has already moved its cursor when this runs, so a push made by the callbacks is
// compared with the restored state and skipped if equal.
void AppStateManager::restore(const std::optional<Snapshot> &snapshot, const QString &what, const QString &missing) {
    if (!snapshot) {
        undoLog(what + QStringLiteral(" failed - no ") + missing + QStringLiteral(" state available"));
        return;
    }
    if (restore_)
        restore_(snapshot->tasks(), snapshot->connectors());
    if (groupsRestore_)
        groupsRestore_(snapshot->groups());
    // Counts from one, unlike spotsText(): after three states and one undo the cursor is 1 and
    // this logs 2/3.
    undoLog(what + QStringLiteral(" completed. Now on %1/%2 spots").arg(history_.cursor() + 1).arg(history_.size()));
    for (const Json &task : snapshot->tasks())
        undoLog(QStringLiteral("  restored %1 (%2): %3 input field lists, %4 output fields")
                    .arg(jsonString(task, "name"), jsonString(task, "type"))
                    .arg(task.value("inputFieldLists", Json::array()).size())
                    .arg(task.value("outputFieldList", Json::array()).size()));
}

void AppStateManager::undo() { restore(history_.undo(), QStringLiteral("Undo"), QStringLiteral("previous")); }

void AppStateManager::redo() { restore(history_.redo(), QStringLiteral("Redo"), QStringLiteral("next")); }

} // namespace kto
