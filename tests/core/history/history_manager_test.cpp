/*
 * Checks the undo history on two levels: the bounded list of snapshots with its cursor, and the
 * manager that fills it from live tasks and connections and hands stored maps back. Most tests
 * swap the real delay for a hand-fired one, so a snapshot can be held pending while other calls
 * are made around it. The rules at stake are what a pending snapshot does to undo, redo, an
 * immediate push and a reset. One test runs the real timer through an event loop to check the
 * delay itself.
 */
#include "history/app_state_manager.h"
#include "history/history_manager.h"
#include "../model/task_fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kto;
using kto::test::makeTask;

namespace {

// Fires only when the test says so.
class ManualDebouncer : public Debouncer {
public:
    // Starting again overwrites the waiting callback, so of several starts only the last one can
    // fire. The delay is just recorded; no time passes.
    void start(int milliseconds, std::function<void()> fire) override {
        delay = milliseconds;
        fire_ = std::move(fire);
    }
    void cancel() override { fire_ = nullptr; }
    bool isActive() const override { return static_cast<bool>(fire_); }
    void fire() {
        // The callback is taken out before it runs, so the debouncer is already inactive during
        // the call and a start made from inside it is not wiped afterwards. The explicit reset is
        // needed because a moved-from std::function is not guaranteed to be empty. Firing with
        // nothing pending does nothing.
        auto f = std::move(fire_);
        fire_ = nullptr;
        if (f)
            f();
    }
    int delay = 0;

private:
    std::function<void()> fire_;
};

// A distinct snapshot per number: one task at that height.
Snapshot state(int n) { return Snapshot::fromAppState({makeTask("t", "Open Table", {0, double(n)})}, {}); }

class History : public ::testing::Test {
protected:
    History() {
        auto debouncer = std::make_unique<ManualDebouncer>();
        // The raw pointer has to be taken before the move, which leaves the local unique_ptr
        // empty. It does not own the debouncer, so it must not be used once the history is gone.
        timer = debouncer.get();
        history = std::make_unique<HistoryManager>(std::move(debouncer));
    }
    ManualDebouncer *timer;
    std::unique_ptr<HistoryManager> history;
};

TEST_F(History, FirstPushIsTheBaselineThatCannotBeUndone) {
    // An empty history has cursor -1; the first push moves it to slot 0, and undo needs an older
    // slot than the current one.
    EXPECT_EQ(history->toString(), "HistoryManager(cursor: -1, size: 0, canUndo: false, canRedo: false)");
    EXPECT_TRUE(history->pushSnapshot(Snapshot()));
    EXPECT_EQ(history->cursor(), 0);
    EXPECT_EQ(history->size(), 1);
    EXPECT_FALSE(history->undo().has_value());
    EXPECT_FALSE(history->redo().has_value());
    EXPECT_FALSE(history->pushSnapshot(Snapshot())); // identical to the current state
    EXPECT_EQ(history->size(), 1);
}

TEST_F(History, TenSlotsDropTheOldestAndAPushAfterUndoDropsTheRedoTail) {
    history->resetWithBaseline(state(0));
    // The baseline and ten pushes make eleven states for ten slots, so state 0 falls out and the
    // cursor stays at the last slot, 9.
    for (int n = 1; n <= 10; ++n)
        EXPECT_TRUE(history->pushSnapshot(state(n)));
    EXPECT_EQ(history->cursor(), 9);
    EXPECT_EQ(history->size(), 10);
    // Undo returns the state it lands on, not the one it leaves: with state 10 current, the first
    // call gives state 9.
    for (int n = 9; n >= 1; --n)
        EXPECT_EQ(history->undo(), state(n));
    EXPECT_FALSE(history->undo().has_value()); // state 0 was dropped
    EXPECT_EQ(history->current(), state(1));
    for (int i = 0; i < 6; ++i)
        history->redo();
    EXPECT_EQ(history->cursor(), 6);
    EXPECT_EQ(history->toString(), "HistoryManager(cursor: 6, size: 10, canUndo: true, canRedo: true)");

    // From cursor 9, three undos and a push: slot 7, size 8, no redo.
    while (history->redo()) {}
    // With state 0 gone, slot n holds state n + 1. Three undos from slot 9 therefore stop at slot
    // 6, which holds state 7.
    for (int i = 0; i < 3; ++i)
        history->undo();
    // The comparison comes before the redo tail is cut, so a push that changes nothing costs no
    // redo states.
    EXPECT_FALSE(history->pushSnapshot(state(7))); // equal to the current slot: nothing changes
    EXPECT_EQ(history->size(), 10);
    EXPECT_TRUE(history->pushSnapshot(state(42)));
    EXPECT_EQ(history->cursor(), 7);
    EXPECT_EQ(history->size(), 8);
    EXPECT_FALSE(history->redo().has_value());
    EXPECT_EQ(history->undo(), state(7));
}

TEST_F(History, DragsEndingInQuickSuccessionLeaveOneSnapshot) {
    history->resetWithBaseline(state(0));
    history->pushSnapshotDebounced(state(1));
    history->pushSnapshotDebounced(state(2));
    EXPECT_EQ(timer->delay, 250);
    EXPECT_EQ(history->size(), 1);
    timer->fire();
    EXPECT_EQ(history->size(), 2);
    EXPECT_EQ(history->current(), state(2));
    // State 1 was replaced while it waited and never took a slot, so one undo goes straight back
    // to the baseline.
    EXPECT_EQ(history->undo(), state(0));
}

TEST_F(History, AnImmediatePushDuringTheDelayGoesFirst) {
    history->resetWithBaseline(state(0));
    history->pushSnapshotDebounced(state(1)); // drag ends
    history->pushSnapshot(state(2));          // a connection made right after
    EXPECT_EQ(history->current(), state(2));
    // An immediate push neither drops nor stores the pending snapshot. State 1 lands on top of
    // state 2, although it was captured earlier.
    timer->fire();
    EXPECT_EQ(history->size(), 3);
    EXPECT_EQ(history->current(), state(1));

    history->pushSnapshotDebounced(state(1)); // equal to the current state when it lands
    // Equality is judged against the current state when the snapshot lands, so this one adds no
    // slot.
    timer->fire();
    EXPECT_EQ(history->size(), 3);
}

TEST_F(History, UndoRightAfterADragUndoesTheDragAndIsNotRevertedLater) {
    history->resetWithBaseline(state(0));
    history->pushSnapshot(state(1));
    history->pushSnapshotDebounced(state(2)); // the drag's state, still pending
    EXPECT_EQ(history->undo(), state(1));     // the drag is stored first, then undone
    EXPECT_FALSE(history->hasPendingSnapshot());
    timer->fire(); // nothing is left to land
    EXPECT_EQ(history->current(), state(1));
    // Redo can return state 2 only because the undo gave it a slot before stepping back.
    EXPECT_EQ(history->redo(), state(2));

    history->undo();
    history->pushSnapshotDebounced(state(3));
    // Redo stores the pending state 3 first, which cuts off state 2, so nothing newer is left to
    // step to.
    EXPECT_FALSE(history->redo().has_value()); // the new drag replaced the redo state
    EXPECT_EQ(history->current(), state(3));
}

// The buttons are asked right after a drag ends, before its snapshot lands.
TEST_F(History, APendingDragCountsForTheButtonsAsStored) {
    // The dragged number is the state left pending; 0 equals the baseline, so such a drag stores
    // nothing and leaves the redo state alone.
    struct Case {
        const char *label;
        std::function<void(HistoryManager &)> before;
        int dragged;
        bool canUndo;
        bool canRedo;
    };
    const Case cases[] = {
        {"first drag after the baseline", [](HistoryManager &) {}, 1, true, false},
        {"drag after an undo drops the redo state",
         [](HistoryManager &h) {
             h.pushSnapshot(state(1));
             h.undo();
         },
         2, true, false},
        {"drag back to where it started", [](HistoryManager &) {}, 0, false, false},
        {"drag back after an undo keeps the redo state",
         [](HistoryManager &h) {
             h.pushSnapshot(state(1));
             h.undo();
         },
         0, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case builds its own manager, so no slots or pending snapshot carry over from the
        // case before.
        auto debouncer = std::make_unique<ManualDebouncer>();
        ManualDebouncer *delay = debouncer.get();
        HistoryManager h(std::move(debouncer));
        h.resetWithBaseline(state(0));
        c.before(h);
        h.pushSnapshotDebounced(state(c.dragged));
        EXPECT_EQ(h.canUndo(), c.canUndo);
        EXPECT_EQ(h.canRedo(), c.canRedo);
        delay->fire(); // what the buttons showed is what the history holds once it lands
        EXPECT_EQ(h.canUndo(), c.canUndo);
        EXPECT_EQ(h.canRedo(), c.canRedo);
    }
}

TEST_F(History, ResetAndDisposeDropThePendingSnapshot) {
    history->resetWithBaseline(state(0));
    history->pushSnapshotDebounced(state(1));
    // The reset has to cancel the waiting snapshot, or firing would put state 1 of the old flow on
    // top of the new baseline.
    history->resetWithBaseline(state(5)); // a flow is loaded
    timer->fire();
    EXPECT_EQ(history->size(), 1);
    EXPECT_EQ(history->current(), state(5));

    history->pushSnapshotDebounced(state(6));
    history->dispose();
    EXPECT_FALSE(timer->isActive());
    history->undo();
    EXPECT_EQ(history->size(), 1);
}

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()> &condition, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before each wait, so one that already holds returns at once. The
    // nested loop runs in slices of about 5 ms, which lets the debounce timer deliver its event in
    // between.
    while (!condition() && clock.elapsed() < milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

TEST(HistoryTimer, TheRealDebounceStoresAfterTheDelay) {
    HistoryManager history;
    history.resetWithBaseline(state(0));
    QElapsedTimer clock;
    clock.start();
    history.pushSnapshotDebounced(state(1));
    history.pushSnapshotDebounced(state(2));
    ASSERT_TRUE(waitUntil([&] { return history.size() == 2; }, 3000));
    // The clock starts before the first push, and 5 % off 250 ms is 237.5, so 230 leaves a little
    // room.
    EXPECT_GE(clock.elapsed(), 230); // a coarse timer may fire up to 5 % early
    EXPECT_EQ(history.current(), state(2));
    // The condition never holds, so this is a plain wait of 300 ms, longer than the delay, in
    // which a second callback would show up.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(history.size(), 2);
}

class AppState : public ::testing::Test {
protected:
    AppState() : manager(history) {}

    void initialize() {
        // The getters read the fixture's lists at the time of each call, so a test changes the
        // state by editing them. The restore callback only records the maps; tasks and connections
        // keep their values after an undo.
        manager.initialize([this] { return connections; }, [this] { return tasks; },
                           [this](const QList<Json> &taskMaps, const QList<Json> &connectorMaps) {
                               ++restores;
                               restoredTasks = taskMaps;
                               restoredConnectors = connectorMaps;
                           });
    }

    // Members are built in the order of declaration, so the history must stand before the manager
    // that receives it in its constructor.
    HistoryManager history{std::make_unique<ManualDebouncer>()};
    AppStateManager manager;
    QList<RaruzazizTask> tasks = {makeTask("a", "Open Table")};
    QList<TaskConnection> connections;
    int restores = 0;
    QList<Json> restoredTasks, restoredConnectors;
};

TEST_F(AppState, DoesNothingBeforeInitializeThenStoresTheCurrentState) {
    manager.pushCurrentState();
    manager.resetWithCurrentState();
    manager.undo();
    EXPECT_EQ(history.size(), 0);
    initialize();
    // Initializing stores the current state itself, as the baseline in slot 0.
    EXPECT_EQ(history.cursor(), 0);
    EXPECT_EQ(history.current(), Snapshot::fromAppState(tasks, connections));
}

TEST_F(AppState, UndoAndRedoHandTheStoredMapsBackWithoutPushing) {
    initialize();
    tasks.append(makeTask("b", "Sort Data"));
    connections.append({"a", "b", 0});
    manager.pushCurrentState();
    manager.pushCurrentState(); // unchanged: skipped
    EXPECT_EQ(history.size(), 2);

    manager.undo();
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(restoredTasks.size(), 1);
    EXPECT_TRUE(restoredConnectors.isEmpty());
    EXPECT_EQ(history.cursor(), 0);
    manager.undo(); // nothing older: no restore
    EXPECT_EQ(restores, 1);
    manager.redo();
    EXPECT_EQ(restores, 2);
    EXPECT_EQ(restoredTasks.size(), 2);
    EXPECT_EQ(restoredConnectors.size(), 1);
    EXPECT_EQ(history.size(), 2);
}

TEST_F(AppState, DebouncedPushCapturesTheStateAtTheCallAndAnUndoFlushesIt) {
    initialize();
    tasks[0].position = {40, 40};
    manager.pushCurrentStateDebounced();
    tasks[0].position = {80, 80}; // moved again before the timer fires
    manager.undo();               // stores the drag's state, then steps back to the baseline
    EXPECT_EQ(history.size(), 2);
    EXPECT_EQ(history.cursor(), 0);
    manager.redo();
    ASSERT_EQ(restoredTasks.size(), 1);
    // 40 and not 80: the snapshot is built when the debounced push is called, not when it is
    // stored.
    EXPECT_EQ(restoredTasks.at(0)["position"]["y"], 40.0);

    manager.pushCurrentStateDebounced();
    manager.resetWithCurrentState(); // a flow load: the queued drag never lands
    EXPECT_EQ(history.size(), 1);
    EXPECT_FALSE(history.hasPendingSnapshot());
}

} // namespace
