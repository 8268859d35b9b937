/*
 * Pins the values and texts of the task types, the style table behind them and the two lookups by
 * name, along with the text forms of the app mode and the task status. The tests go from an
 * enumeration value to its text and back, then from a type to its style row, and from a display
 * name to a type or a ribbon label. They share no changing state, so their order does not matter.
 */
#include "model/settings/app_mode.h"
#include "model/task/task_status.h"
#include "model/task/task_type_info.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(TaskType, IndexOrderAndTextFormAreTheStoredContract) {
    EXPECT_EQ(static_cast<int>(TaskType::openTable), 0);
    EXPECT_EQ(static_cast<int>(TaskType::exportToExcel), 6);
    EXPECT_EQ(static_cast<int>(TaskType::comments), 13);
    EXPECT_EQ(static_cast<int>(TaskType::crosstab), 21);
    EXPECT_EQ(static_cast<int>(TaskType::macro), 35);
    EXPECT_EQ(taskTypeText(TaskType::crosstab), "TaskType.crosstab");
    EXPECT_EQ(taskTypeText(TaskType::exportToExcel), "TaskType.exportToExcel");
    // Two types sharing one text would fail here, since a text can give back only one index.
    // ASSERT_TRUE ends the test when parsing fails, so the uninitialised back is not read.
    for (int i = 0; i < kTaskTypeCount; ++i) {
        TaskType back;
        ASSERT_TRUE(taskTypeFromText(taskTypeText(static_cast<TaskType>(i)), &back));
        EXPECT_EQ(static_cast<int>(back), i);
    }
    TaskType unused;
    // Parsing is case-sensitive: the stored form ends in crosstab with a small t, and a near miss
    // is refused instead of falling back to a default as the display name lookup does.
    EXPECT_FALSE(taskTypeFromText("TaskType.crossTab", &unused));
}

TEST(TaskTypeInfo, StyleTableHasOneRowPerTypeWithUniqueNames) {
    const auto &table = TaskTypeInfo::styleTable();
    ASSERT_EQ(table.size(), kTaskTypeCount);
    QSet<int> types;
    QSet<QString> names;
    for (const auto &row : table) {
        types.insert(static_cast<int>(row.type));
        names.insert(row.style.name);
        // Compares addresses, not contents: getStyle must return the table's own row. A second row
        // for the same type would fail here too.
        EXPECT_EQ(&TaskTypeInfo::getStyle(row.type), &row.style);
        // With the colour packed as AARRGGBB, the top byte is the alpha, and 0xFF is fully opaque.
        EXPECT_EQ(row.style.color >> 24, 0xFFu) << row.style.name.toStdString();
    }
    // Sets drop duplicates, so as many entries as rows means that no type and no name occurs
    // twice.
    EXPECT_EQ(types.size(), kTaskTypeCount);
    EXPECT_EQ(names.size(), kTaskTypeCount);
    // Palette order is the table's own, not the enumeration's.
    EXPECT_EQ(table.at(9).type, TaskType::comments);
    // macro is 35 in both orders, but comments is value 13 and row 9, so casting a type to a row
    // index would pick the wrong style.
    EXPECT_EQ(table.at(35).type, TaskType::macro);
}

TEST(TaskTypeInfo, ConnectionCapabilities) {
    // In maxInputs, -1 stands for no limit and 0 goes with acceptsInput being false.
    struct Case {
        TaskType type;
        int maxInputs;
        bool acceptsInput;
        bool hasOutput;
    };
    const Case cases[] = {
        {TaskType::openTable, 1, true, true},          {TaskType::joinTable, 2, true, true},
        {TaskType::findAndReplace, 2, true, true},     {TaskType::append, -1, true, true},
        {TaskType::macroInput, 0, false, true},        {TaskType::exportToExcel, 1, true, false},
        {TaskType::exportToDelimited, 1, true, false}, {TaskType::exportToPng, 1, true, false},
        {TaskType::macroOutput, 1, true, true},
    };
    for (const Case &c : cases) {
        const TaskTypeStyle &s = TaskTypeInfo::getStyle(c.type);
        EXPECT_EQ(s.maxInputs, c.maxInputs) << s.name.toStdString();
        EXPECT_EQ(s.acceptsInput, c.acceptsInput) << s.name.toStdString();
        EXPECT_EQ(s.hasOutput, c.hasOutput) << s.name.toStdString();
    }
    // The second argument is the number of inputs already connected: a join with one of its two
    // still takes another, with two it does not.
    EXPECT_TRUE(TaskTypeInfo::acceptsAnotherInput(TaskType::joinTable, 1));
    EXPECT_FALSE(TaskTypeInfo::acceptsAnotherInput(TaskType::joinTable, 2));
    EXPECT_TRUE(TaskTypeInfo::acceptsAnotherInput(TaskType::append, 50));
    EXPECT_FALSE(TaskTypeInfo::acceptsAnotherInput(TaskType::macroInput, 0));
    EXPECT_FALSE(TaskTypeInfo::acceptsAnotherInput(TaskType::sortData, 1));
}

TEST(TaskTypeInfo, NameLookup) {
    // Every display name maps back to its row, except the delimited export which shares the export type.
    for (const auto &row : TaskTypeInfo::styleTable()) {
        const TaskType expected = row.type == TaskType::exportToDelimited ? TaskType::exportToExcel : row.type;
        EXPECT_EQ(TaskTypeInfo::getTaskTypeFromString(row.style.name), expected) << row.style.name.toStdString();
    }
    // A name that matches nothing gives openTable instead of an error, so the result alone does
    // not tell an unknown name from a real one.
    const std::pair<const char *, TaskType> cases[] = {
        {"Export to Excel", TaskType::exportToExcel},
        {"Export Data", TaskType::exportToExcel},
        {"Export to Delimited", TaskType::exportToExcel},
        {"Cross Tab", TaskType::openTable},
        {"crosstab", TaskType::openTable},
        {"", TaskType::openTable},
        {"Do Script", TaskType::openTable},
    };
    for (const auto &[name, type] : cases)
        EXPECT_EQ(TaskTypeInfo::getTaskTypeFromString(name), type) << name;
    // Going through the name lands on the row of exportToExcel, so the icon checked here is that
    // row's and not the one of exportToDelimited.
    const TaskTypeStyle &delimited = TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString("Export to Delimited"));
    EXPECT_EQ(delimited.icon.name, "upload_file");
    EXPECT_FALSE(delimited.hasOutput);
}

TEST(TaskTypeInfo, RibbonLabels) {
    // A name without a shorter label comes back unchanged, whether it is unknown or already short.
    const std::pair<const char *, QString> cases[] = {
        {"Do SCRIPT", "SQL Script"},
        {"Define Field", "New Field"},
        {"Export to Delimited", "Delimited"},
        {"Macro", "Macro"},
        {"Do Flow", "Do Flow"},
        {"Input", "Input"},
        {"unknown", "unknown"},
        {"Text to Columns", QString::fromUtf8("Text\u2192Cols")},
    };
    for (const auto &[name, label] : cases)
        EXPECT_EQ(TaskTypeInfo::ribbonLabelFor(name), label) << name;
    // Four letters, one arrow and four letters make 9 UTF-16 units; the arrow's three UTF-8 bytes
    // read one by one would make 11.
    EXPECT_EQ(TaskTypeInfo::ribbonLabelFor("Text to Columns").size(), 9);
}

TEST(Enumerations, TextForms) {
    EXPECT_EQ(appModeText(AppMode::Quindle), "AppMode.Quindle");
    EXPECT_EQ(static_cast<int>(AppMode::ACL_Raruzaziz), 1);
    EXPECT_EQ(taskStatusText(TaskStatus::completed), "TaskStatus.completed");
    EXPECT_EQ(taskStatusName(TaskStatus::notProcessed), "notProcessed");
    EXPECT_EQ(static_cast<int>(TaskStatus::failed), 3);
}

} // namespace
