// The editor registry: every task type name reaches exactly one row, matched exactly, with the right
// "Update Field Flow" rule and mode refusals.

#include "editors/task_editor_registry.h"
#include "model/task/raruzaziz_task.h"
#include "model/task/task_type_info.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// Only the type and the propagation status vary between cases. The id and name are fixed filler
// that no check here reads.
RaruzazizTask taskOf(const QString &type, const QString &fieldStatus) {
    RaruzazizTask task({.id = "t1", .type = type, .name = "T"});
    task.fieldPropagationStatus = fieldStatus;
    return task;
}

} // namespace

TEST(TaskEditorRegistry, EveryTypeNameHasOneRowAndEveryRowATypeName) {
    // Added by hand because the size check at the end counts it. Were the style table to list this
    // name as well, the list would hold it twice and that check would fail.
    QStringList names{"Export to Excel"}; // the older export name shares the Export Data type
    for (const TaskTypeStyleRow &row : TaskTypeInfo::styleTable())
        names.append(row.style.name);
    QSet<QString> rowNames;
    for (const TaskEditorEntry &entry : TaskEditorRegistry::entries()) {
        // Must come before the insert, since a set silently absorbs a second equal name and the
        // duplicate row would go unnoticed.
        EXPECT_FALSE(rowNames.contains(entry.typeName)) << "two rows for " << entry.typeName.toStdString();
        rowNames.insert(entry.typeName);
        EXPECT_TRUE(names.contains(entry.typeName)) << "no such type: " << entry.typeName.toStdString();
    }
    for (const QString &name : names) {
        const TaskEditorEntry *entry = TaskEditorRegistry::find(name);
        // An assertion rather than an expectation, so the test stops here instead of reading the
        // type name through a null pointer.
        ASSERT_NE(entry, nullptr) << name.toStdString();
        EXPECT_EQ(entry->typeName, name);
    }
    // The set cannot hold duplicates but the list can, so equal sizes also show that no type name
    // is listed twice.
    EXPECT_EQ(rowNames.size(), names.size());
}

TEST(TaskEditorRegistry, TypeNamesMatchExactly) {
    // Near misses: "Open table" differs from "Open Table" in one letter's case, " Open Table" by a
    // leading space. An empty name also gives null, not the generic entry.
    for (const char *name : {"Cross Tab", "crosstab", "Open table", " Open Table", ""})
        EXPECT_EQ(TaskEditorRegistry::find(name), nullptr) << name;
    EXPECT_EQ(TaskEditorRegistry::generic().variant, TaskApplyVariant::renameOnly);
}

TEST(TaskEditorRegistry, UpdateFieldFlowButton) {
    struct Case {
        const char *type;
        const QString &status;
        bool shown;
    };
    // Sort Data appears with both statuses to show that a complete flow hides the button. The
    // other types all need attention, so a false there comes from the type alone: Export Data
    // shows the button, while Export to Excel does not.
    const Case cases[] = {
        {"Sort Data", kFieldFlowNeedsAttention, true},
        {"Sort Data", kFieldFlowComplete, false},
        {"Export Data", kFieldFlowNeedsAttention, true},
        {"Export to Excel", kFieldFlowNeedsAttention, false},
        {"Export to Delimited", kFieldFlowNeedsAttention, false},
        {"Open Table", kFieldFlowNeedsAttention, false},
        {"Import Data", kFieldFlowNeedsAttention, false},
        {"Find and Replace", kFieldFlowNeedsAttention, true},
        {"Visualization", kFieldFlowNeedsAttention, true},
        {"Do SCRIPT", kFieldFlowNeedsAttention, false},
        {"Export to PNG", kFieldFlowNeedsAttention, false},
    };
    // The result of find is dereferenced unchecked, so each type in the table above must have a
    // registry row.
    for (const Case &c : cases)
        EXPECT_EQ(TaskEditorRegistry::showsUpdateFieldFlow(*TaskEditorRegistry::find(c.type), taskOf(c.type, c.status)),
                  c.shown)
            << c.type << " / " << c.status.toStdString();
}

TEST(TaskEditorRegistry, ModeRefusals) {
    struct Case {
        const char *type;
        AppMode mode;
        const char *notice;
    };
    // An empty notice means the task is not refused. Visualization and Export to PNG are listed in
    // both modes because their answer depends on the mode. Macro, Input and Output share one
    // notice.
    const Case cases[] = {
        {"Visualization", AppMode::ACL_Raruzaziz, "Visualization tasks are available in Korvel mode."},
        {"Visualization", AppMode::Quindle, ""},
        {"Export to PNG", AppMode::ACL_Raruzaziz, "Export to PNG tasks are available in Korvel mode."},
        {"Export to PNG", AppMode::Quindle, ""},
        {"Macro", AppMode::Quindle, "Macros are disabled in this build (planned for a later release)."},
        {"Input", AppMode::ACL_Raruzaziz, "Macros are disabled in this build (planned for a later release)."},
        {"Output", AppMode::Quindle, "Macros are disabled in this build (planned for a later release)."},
        {"Python", AppMode::Quindle, ""},
        {"Open Table", AppMode::ACL_Raruzaziz, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TaskEditorRegistry::refusal(*TaskEditorRegistry::find(c.type), c.mode), c.notice) << c.type;
}
