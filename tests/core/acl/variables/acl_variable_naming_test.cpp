#include "variables/acl_set_variable_naming.h"

#include "core/model/qt_print.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

TEST(AclVariableNaming, QualifyAndDisplay) {
    const struct {
        QString task, base, qualified;
    } qualify[] = {
        {"Task005", "LOW1", "LOW1_Task005"},
        {"Task005", "LOW1_Task005", "LOW1_Task005"},
        {"Task005", "low1_task005", "low1_task005"},
        {"Task005", "vLimit_Task012", "vLimit_Task012"}, // qualified for another task: left alone
        {"Review", "vLimit", "vLimit_Review"},
        {"Review", "vLimit_review", "vLimit_review"},
        {" ", "  LOW1  ", "LOW1"},
        {"Task005", "  ", ""},
    };
    for (const auto &c : qualify)
        EXPECT_EQ(AclSetVariableNaming::qualify(c.task, c.base), c.qualified)
            << c.task.toStdString() << c.base.toStdString();

    EXPECT_EQ(AclSetVariableNaming::displaySuffix("Task005", "vLimit_TASK005"), "vLimit");
    EXPECT_EQ(AclSetVariableNaming::displaySuffix("Task005", "vLimit_Task012"), "vLimit_Task012");
    EXPECT_EQ(AclSetVariableNaming::displaySuffix(" ", " vLimit_Task005 "), "vLimit_Task005");
    EXPECT_EQ(AclSetVariableNaming::suffixForTask(" Task005 "), "_Task005");
    EXPECT_EQ(AclSetVariableNaming::suffixForTask("  "), "");
    EXPECT_TRUE(AclSetVariableNaming::isAclQualifiedName(" x_TASK9 "));
    EXPECT_FALSE(AclSetVariableNaming::isAclQualifiedName("x_Task9a"));
}

TEST(AclVariableNaming, TotalsCountsAndInsertText) {
    EXPECT_EQ(AclTotalNaming::qualifyForTask("Task006", " Amount "), "TOTAL1_Amount_Task006");
    EXPECT_EQ(AclCountNaming::qualifyForTask("Task007"), "COUNT1_Task007");
    EXPECT_EQ(AclSetVariableNaming::insertTextForVariable(true, " COUNT1_Task007 "), "%COUNT1_Task007%");
    EXPECT_EQ(AclSetVariableNaming::insertTextForVariable(false, "vCount.Task002"), "{{vCount.Task002}}");
    EXPECT_EQ(AclSetVariableNaming::insertTextForVariable(true, " "), "");
    EXPECT_EQ(AclSetVariableNaming::insertTextForVariable(false, ""), "");
}

} // namespace
} // namespace kto
