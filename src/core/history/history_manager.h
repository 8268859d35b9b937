#pragma once

#include "history/debouncer.h"
#include "model/snapshot.h"

#include <array>
#include <memory>
#include <optional>

namespace kto {

// The undo history of the canvas: ten slots of snapshots with a cursor. Slot 0 is the oldest state kept
// (the baseline); states after the cursor are the redo states.
class HistoryManager {
public:
    static constexpr int kSlotCount = 10;
    static constexpr int kDebounceMilliseconds = 250;

    explicit HistoryManager(std::unique_ptr<Debouncer> debouncer = std::make_unique<QTimerDebouncer>());
    ~HistoryManager();
    HistoryManager(const HistoryManager &) = delete;
    HistoryManager &operator=(const HistoryManager &) = delete;

    // Stores the snapshot as the new current state, dropping the redo states (and the oldest state when
    // full); false, changing nothing, when it equals the current state.
    bool pushSnapshot(const Snapshot &snapshot);
    // Stores the snapshot 250 ms later unless another debounced push replaces it first.
    void pushSnapshotDebounced(const Snapshot &snapshot);
    // A pending debounced snapshot is stored first, so a drag that just ended is the state undone.
    std::optional<Snapshot> undo();
    // A pending debounced snapshot is stored first; being a new change, it ends the redo states.
    std::optional<Snapshot> redo();
    // Makes the snapshot the only stored state and drops any pending one.
    void resetWithBaseline(const Snapshot &snapshot);
    // Cancels the debounce; a pending snapshot is not stored.
    void dispose();

    int cursor() const { return cursor_; }
    int size() const { return size_; }
    // A pending snapshot that differs from the current state counts as stored already: undo and redo
    // store it first, so the buttons must not wait for the delay.
    bool canUndo() const { return cursor_ > 0 || pendingIsChange(); }
    bool canRedo() const { return !pendingIsChange() && cursor_ < size_ - 1; }
    bool hasPendingSnapshot() const { return pending_.has_value(); }
    const Snapshot &current() const;
    QString toString() const;

private:
    bool pendingIsChange() const { return pending_ && (cursor_ < 0 || !(slots_[cursor_] == *pending_)); }
    void flushPending();
    void shiftLeft();

    std::array<Snapshot, kSlotCount> slots_;
    int cursor_ = -1;
    int size_ = 0;
    std::unique_ptr<Debouncer> debouncer_;
    std::optional<Snapshot> pending_;
};

} // namespace kto
