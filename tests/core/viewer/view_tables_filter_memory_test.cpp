/*
 * Pins down how long a filter typed in the table view is remembered and which task a viewed table
 * belongs to. The memory is first told the project and view mode, then receives applied filters,
 * and it reports through its return values whether anything changed. Leaving that context,
 * switching tables or clearing drops the stored filter together with the active condition. The
 * task lookup is separate from the memory and works on a plain list.
 */
#include "viewer/view_tables_filter_memory.h"

#include "core/model/task_fixtures.h"
#include "model/task/raruzaziz_task.h"

#include <gtest/gtest.h>

using namespace kto;
using kto::test::makeTask;

namespace {

TEST(ViewTablesFilterMemory, AFilterLivesWhileTheTableViewStaysOnOneProjectsTable) {
    ViewTablesFilterMemory memory;
    memory.syncContext(QString("p.duckdb"), UiViewMode::viewData);
    EXPECT_TRUE(memory.onApplied(QString("orders"), "orders", "  amount > 5 "));
    // The text is stored trimmed, which is why applying the same condition without the leading
    // spaces counts as no change below.
    EXPECT_EQ(memory.remembered("orders"), "amount > 5");
    EXPECT_EQ(memory.activeWhere(), "amount > 5");
    EXPECT_FALSE(memory.onApplied(QString("orders"), "orders", "amount > 5")) << "no change, no rebuild";
    EXPECT_FALSE(memory.onApplied(QString("orders"), "customers", "")) << "an empty text on a table without one";
    // Rebuilds of the same table keep it; another table forgets everything.
    EXPECT_FALSE(memory.resetForTableSwitch(QString("orders"), "orders"));
    EXPECT_EQ(memory.remembered("orders"), "amount > 5");
    EXPECT_TRUE(memory.resetForTableSwitch(QString("orders"), "customers"));
    EXPECT_TRUE(memory.isEmpty());
    EXPECT_EQ(memory.activeWhere(), "");

    // A way to lose the filter, with its name for failure messages.
    struct Forget {
        const char *what;
        std::function<void(ViewTablesFilterMemory &)> step;
    };
    const Forget forgets[] = {
        {"leaving the table view",
         [](ViewTablesFilterMemory &m) { m.syncContext(QString("p.duckdb"), UiViewMode::viewFlow); }},
        {"another project",
         [](ViewTablesFilterMemory &m) { m.syncContext(QString("q.duckdb"), UiViewMode::viewData); }},
        {"new tables", [](ViewTablesFilterMemory &m) { m.clearAfterNewTables(); }},
        {"closing the view", [](ViewTablesFilterMemory &m) { m.clear(); }},
    };
    for (const Forget &forget : forgets) {
        // The step before may have left another project or view mode behind, so the context is set
        // back first. It is set once more after the filter is applied, to show that repeating the
        // same context forgets nothing.
        memory.syncContext(QString("p.duckdb"), UiViewMode::viewData);
        memory.onApplied(QString("orders"), "orders", "x = 1");
        memory.syncContext(QString("p.duckdb"), UiViewMode::viewData);
        ASSERT_EQ(memory.remembered("orders"), "x = 1") << forget.what;
        forget.step(memory);
        EXPECT_TRUE(memory.isEmpty()) << forget.what;
        EXPECT_EQ(memory.activeWhere(), "") << forget.what;
    }
    // Clearing a filter removes the table's entry.
    memory.syncContext(QString("p.duckdb"), UiViewMode::viewData);
    memory.onApplied(QString("orders"), "orders", "x = 1");
    // Removing an existing filter is a change and returns true, unlike the empty text for
    // customers above.
    EXPECT_TRUE(memory.onApplied(QString("orders"), "orders", ""));
    EXPECT_TRUE(memory.isEmpty());
}

TEST(ViewTablesFilterMemory, TheTablesTaskIsTheRememberedOneElseTheFirstMatch) {
    QList<RaruzazizTask> tasks = {makeTask("1", "Sort Data"), makeTask("2", "Extract Data"), makeTask("3", "Count")};
    // The first task matches by its output table name and the second by its own name, so both fit
    // "shared" and the order of preference becomes visible. The results point into this list, so
    // addresses are compared.
    tasks[0].outputTableName = "shared";
    tasks[1].name = "shared";
    tasks[2].name = "Task003";
    EXPECT_EQ(taskForTableViewData(tasks, nullptr, QString("shared")), &tasks[0]) << "canvas order wins";
    EXPECT_EQ(taskForTableViewData(tasks, &tasks[1], QString("shared")), &tasks[1]) << "the remembered one first";
    EXPECT_EQ(taskForTableViewData(tasks, &tasks[2], QString("shared")), &tasks[0]) << "unless it no longer matches";
    EXPECT_EQ(taskForTableViewData(tasks, nullptr, QString("Task003")), &tasks[2]);
    EXPECT_EQ(taskForTableViewData(tasks, nullptr, QString("")), nullptr);
    EXPECT_EQ(taskForTableViewData(tasks, nullptr, std::nullopt), nullptr);
}

} // namespace
