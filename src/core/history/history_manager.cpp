/*
 * Keeps snapshots in a fixed array where cursor_ marks the current state and size_ the end of the
 * valid ones. A debounced push waits in pending_ until the timer, an undo or a redo flushes it
 * through pushSnapshot(), so duplicates are dropped on that path too.
 */
#include "history/history_manager.h"

#include <algorithm>

namespace kto {

HistoryManager::HistoryManager(std::unique_ptr<Debouncer> debouncer) : debouncer_(std::move(debouncer)) {}

HistoryManager::~HistoryManager() { dispose(); }

bool HistoryManager::pushSnapshot(const Snapshot &snapshot) {
    if (cursor_ >= 0 && slots_[cursor_] == snapshot)
        return false;
    int target = cursor_ + 1;
    // With the cursor on slot 9 the target would be 10, so the states move down one, slot 0 is
    // lost and the new state goes into slot 9.
    if (target == kSlotCount) {
        shiftLeft();
        target = kSlotCount - 1;
    }
    slots_[target] = snapshot;
    cursor_ = target;
    // Ends the redo states by count alone; their slots keep old data until overwritten.
    size_ = cursor_ + 1;
    return true;
}

void HistoryManager::pushSnapshotDebounced(const Snapshot &snapshot) {
    pending_ = snapshot;
    debouncer_->start(kDebounceMilliseconds, [this] { flushPending(); });
}

void HistoryManager::flushPending() {
    debouncer_->cancel();
    if (!pending_)
        return;
    const Snapshot snapshot = std::move(*pending_);
    pending_.reset();
    pushSnapshot(snapshot);
}

std::optional<Snapshot> HistoryManager::undo() {
    // With A and B stored and a differing C pending, C is stored first and B is returned.
    flushPending();
    if (cursor_ < 1)
        return std::nullopt;
    --cursor_;
    return slots_[cursor_];
}

std::optional<Snapshot> HistoryManager::redo() {
    flushPending();
    if (cursor_ >= size_ - 1)
        return std::nullopt;
    ++cursor_;
    return slots_[cursor_];
}

void HistoryManager::resetWithBaseline(const Snapshot &snapshot) {
    debouncer_->cancel();
    pending_.reset();
    slots_[0] = snapshot;
    cursor_ = 0;
    size_ = 1;
}

void HistoryManager::dispose() {
    if (debouncer_)
        debouncer_->cancel();
    pending_.reset();
}

const Snapshot &HistoryManager::current() const {
    static const Snapshot empty;
    return cursor_ >= 0 ? slots_[cursor_] : empty;
}

void HistoryManager::shiftLeft() { std::move(slots_.begin() + 1, slots_.end(), slots_.begin()); }

QString HistoryManager::toString() const {
    auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("HistoryManager(cursor: %1, size: %2, canUndo: %3, canRedo: %4)")
        .arg(cursor_)
        .arg(size_)
        .arg(flag(canUndo()), flag(canRedo()));
}

} // namespace kto
