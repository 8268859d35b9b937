#include "model/task/raruzaziz_task.h"
#include "core/model/task_fixtures.h"

#include <QDateTime>
#include <QSet>
#include <gtest/gtest.h>

using namespace kto;
using kto::test::field;
using kto::test::makeTask;

namespace {

TEST(RaruzazizTask, NewTaskStartsIncorrectNeedingAttentionAndNotProcessed) {
    const RaruzazizTask task = makeTask("1", "Open Table");
    EXPECT_EQ(task.settingsStatus, "Incorrect");
    EXPECT_EQ(task.fieldPropagationStatus, "Needs attention");
    EXPECT_EQ(task.status, TaskStatus::notProcessed);
    EXPECT_FALSE(task.inputFields.has_value());
    EXPECT_FALSE(task.printReportJson.has_value());
    EXPECT_FALSE(task.isDisabled);
}

TEST(RaruzazizTask, PrimaryInputFieldsWithNoListsThenTwoLists) {
    RaruzazizTask task = makeTask("1", "Extract Data");
    EXPECT_TRUE(task.getPrimaryInputFields().isEmpty());
    EXPECT_FALSE(task.hasInputFields());
    task.setPrimaryInputFields({field("A")});
    ASSERT_EQ(task.inputFieldLists.size(), 1);
    task.setPrimaryInputFields({field("B")});
    ASSERT_EQ(task.inputFieldLists.size(), 1);
    EXPECT_EQ(task.getPrimaryInputFields().first().name(), "B");

    task.inputFieldLists = {{}, {field("C")}};
    EXPECT_TRUE(task.hasInputFields());
    EXPECT_TRUE(task.getPrimaryInputFields().isEmpty());
    task.getAllInputFieldLists().append({field("D")}); // the stored lists themselves, not a copy
    EXPECT_EQ(task.inputFieldLists.size(), 3);
    task.clearInputFieldLists();
    EXPECT_FALSE(task.hasInputFields());
}

TEST(RaruzazizTask, IgnoreFieldsCountAsOutputButAreNotUsable) {
    RaruzazizTask task = makeTask("1", "Extract Data");
    task.setOutputFields({field("Skip", "Ignore"), field("Amount", "Numeric"), field("Also", "Ignore")});
    EXPECT_TRUE(task.hasOutputFields());
    const FieldList usable = task.getOutputFields();
    ASSERT_EQ(usable.size(), 1);
    EXPECT_EQ(usable.first().name(), "Amount");

    task.setOutputFields({field("Skip", "Ignore")});
    EXPECT_TRUE(task.hasOutputFields());
    EXPECT_TRUE(task.getOutputFields().isEmpty());
    task.clearOutputFields();
    EXPECT_FALSE(task.hasOutputFields());
}

TEST(RaruzazizTask, CanAcceptInputFollowsTheTypesCapacity) {
    struct Case {
        const char *type;
        int inputs;
        bool accepts;
    };
    const Case cases[] =
        {
            {"Join Table", 1, true},   {"Join Table", 2, false},   {"Find and Replace", 2, false},
            {"Append", 0, true},       {"Append", 7, true},        {"Input", 0, false},
            {"Export Data", 0, true},  {"Export Data", 1, false},  {"Open Table", 1, false},
            {"No Such Type", 0, true}, {"No Such Type", 1, false}, // unknown types act as Open Table
        };
    for (const Case &c : cases) {
        RaruzazizTask task = makeTask("t", c.type);
        for (int i = 0; i < c.inputs; ++i)
            task.inputConnections.append(QString::number(i));
        EXPECT_EQ(task.canAcceptInput(), c.accepts) << c.type << " with " << c.inputs << " inputs";
    }
}

TEST(RaruzazizTask, NewTaskIdsAreDistinctAndIncreasingWithinOneMillisecond) {
    QSet<QString> ids;
    qint64 previous = 0;
    for (int i = 0; i < 1000; ++i) {
        const QString id = newTaskId();
        bool ok = false;
        const qint64 value = id.toLongLong(&ok);
        ASSERT_TRUE(ok) << id.toStdString();
        EXPECT_GT(value, previous);
        previous = value;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000);
    EXPECT_GE(previous, QDateTime::currentMSecsSinceEpoch() - 60'000);
}

} // namespace
