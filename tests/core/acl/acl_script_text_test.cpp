#include "acl/acl_script_text.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

TEST(AclScriptTextTest, TheFolderLineStaysOutOfTheEditorAndIsWrittenBack) {
    struct Case { const char *stored; const char *shown; std::optional<QString> folder; const char *saved; };
    for (const Case &c : {
             // The empty line after the folder line is not written back.
             Case{"[PARENT_FOLDER_ID] 4\n\nOPEN Sales", "OPEN Sales", QString("[PARENT_FOLDER_ID] 4"), "[PARENT_FOLDER_ID] 4\nOPEN Sales"},
             Case{"  [PARENT_FOLDER_ID] 7\nOPEN A\nOPEN B", "OPEN A\nOPEN B", QString("  [PARENT_FOLDER_ID] 7"),
                  "  [PARENT_FOLDER_ID] 7\nOPEN A\nOPEN B"},
             Case{"OPEN Sales\n[PARENT_FOLDER_ID] 4", "OPEN Sales\n[PARENT_FOLDER_ID] 4", std::nullopt, "OPEN Sales\n[PARENT_FOLDER_ID] 4"},
             Case{"", "", std::nullopt, ""},
         }) {
        const AclScriptEditText edit = AclScriptText::forEditing(c.stored);
        EXPECT_EQ(edit.text, c.shown) << c.stored;
        EXPECT_EQ(edit.folderLine, c.folder) << c.stored;
        EXPECT_EQ(AclScriptText::forSaving(edit), c.saved) << c.stored;
    }
}

TEST(AclScriptTextTest, CopyNamesAreProposedAndChecked) {
    EXPECT_EQ(AclScriptText::duplicateNameProposal("Audit", {"Audit"}), "Audit_2");
    EXPECT_EQ(AclScriptText::duplicateNameProposal("Audit", {"Audit", "Audit_2", "Audit_3"}), "Audit_4");
    EXPECT_EQ(AclScriptText::duplicateNameProposal("Audit", {"audit_2"}), "Audit_2"); // exact names only
    EXPECT_EQ(AclScriptText::duplicateNameError("  ", {}), QString("Script name cannot be empty"));
    EXPECT_EQ(AclScriptText::duplicateNameError(" Audit ", {"Audit"}), QString("Script name already exists"));
    EXPECT_FALSE(AclScriptText::duplicateNameError("Audit_2", {"Audit"}));
}

} // namespace
} // namespace kto
