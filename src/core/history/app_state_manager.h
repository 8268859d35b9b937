#pragma once

#include "history/history_manager.h"

#include <functional>

namespace kto {

// Links the undo history to the builder page: captures the page's tasks, connections and groups when a state is
// stored, and hands a stored state back on undo and redo.
class AppStateManager {
public:
    using ConnectionsSource = std::function<QList<TaskConnection>()>;
    using TasksSource = std::function<QList<RaruzazizTask>()>;
    // Receives the snapshot's task maps and connector maps and rebuilds the page from them.
    using Restore = std::function<void(const QList<Json> &taskMaps, const QList<Json> &connectorMaps)>;

    explicit AppStateManager(HistoryManager &history) : history_(history) {}

    // Stores the sources and the restore callback, then the current state (which becomes slot 0).
    void initialize(ConnectionsSource connections, TasksSource tasks, Restore restore);
    // The loop groups travel with every snapshot: read through `source`, handed back to `restore`.
    void linkGroups(std::function<Json()> source, std::function<void(const Json &)> restore);
    void pushCurrentState();
    // The state is captured now and stored after the debounce.
    void pushCurrentStateDebounced();
    void resetWithCurrentState();
    void undo();
    void redo();
    void dispose() { history_.dispose(); }

    HistoryManager &history() { return history_; }

private:
    std::optional<Snapshot> capture() const;
    void restore(const std::optional<Snapshot> &snapshot, const QString &what, const QString &missing);

    HistoryManager &history_;
    ConnectionsSource connections_;
    TasksSource tasks_;
    Restore restore_;
    std::function<Json()> groupsSource_;
    std::function<void(const Json &)> groupsRestore_;
};

} // namespace kto
