/*
 * Checks how a script's text is split for the editor and put together again for saving, how a
 * script is loaded from a project file, and how names for a copy are proposed and checked. A
 * folder line at the top is held apart from the text the user edits, so saving needs both parts of
 * the split. Most cases work on plain strings; only the loading test writes a project file.
 */
#include "acl/acl_script_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto {
namespace {

TEST(AclScriptTextTest, TheFolderLineStaysOutOfTheEditorAndIsWrittenBack) {
    struct Case {
        const char *stored;
        const char *shown;
        // Set only when the folder line comes first in the script. In the third case it stands on
        // the second line and stays in the text as an ordinary line.
        std::optional<QString> folder;
        const char *saved;
    };
    for (const Case &c : {
             // The empty line after the folder line is not written back.
             Case{"[PARENT_FOLDER_ID] 4\n\nOPEN Sales", "OPEN Sales", QString("[PARENT_FOLDER_ID] 4"),
                  "[PARENT_FOLDER_ID] 4\nOPEN Sales"},
             Case{"  [PARENT_FOLDER_ID] 7\nOPEN A\nOPEN B", "OPEN A\nOPEN B", QString("  [PARENT_FOLDER_ID] 7"),
                  "  [PARENT_FOLDER_ID] 7\nOPEN A\nOPEN B"},
             Case{"OPEN Sales\n[PARENT_FOLDER_ID] 4", "OPEN Sales\n[PARENT_FOLDER_ID] 4", std::nullopt,
                  "OPEN Sales\n[PARENT_FOLDER_ID] 4"},
             Case{"", "", std::nullopt, ""},
         }) {
        const AclScriptEditText edit = AclScriptText::forEditing(c.stored);
        EXPECT_EQ(edit.text, c.shown) << c.stored;
        // The line is kept as it was written, leading spaces included, so that saving does not
        // reformat it.
        EXPECT_EQ(edit.folderLine, c.folder) << c.stored;
        // Text that went through both steps unedited is not always the stored text: the first case
        // comes back one line break shorter.
        EXPECT_EQ(AclScriptText::forSaving(edit), c.saved) << c.stored;
    }
}

// Only a script that was read may be edited and saved: an unreadable project or a missing script is
// an error, never an empty text.
TEST(AclScriptTextTest, LoadingForTheEditorTellsAnEmptyScriptFromOneThatCannotBeRead) {
    QTemporaryDir dir;
    const QString project = dir.filePath("Audit.ACL");
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "Audit" begins with a folder line, so its expected text also shows that loading splits that
    // line off. "Empty" is directly followed by another header, which makes it a script that
    // exists with no text.
    file.write("@ACL1800\n^BATCH Audit\n[PARENT_FOLDER_ID] 4\nOPEN Sales\n^BATCH Empty\n^BATCH Next\nX\n");
    file.close();
    const QString folderAsProject = dir.filePath("Folder.ACL");
    // A folder under a project's name exists on disk but cannot be read as a file, so checking for
    // existence alone would not catch it.
    ASSERT_TRUE(QDir().mkdir(folderAsProject));
    struct Case {
        QString path;
        const char *script;
        std::optional<QString> shown;
        const char *error;
    };
    for (const Case &c : {
             Case{project, "Audit", QString("OPEN Sales"), ""},
             Case{project, "Empty", QString(""), ""},
             Case{project, "Gone", std::nullopt, "Script not found"},
             Case{dir.filePath("Missing.ACL"), "Audit", std::nullopt, "The project file cannot be read"},
             Case{folderAsProject, "Audit", std::nullopt, "The project file cannot be read"},
         }) {
        const AclScriptLoad load = AclScriptText::loadForEditing(c.path, c.script);
        // Keeps a missing edit apart from an empty one: "Empty" must give a present, empty text,
        // while "Gone" must give no edit at all.
        EXPECT_EQ(load.edit ? std::optional(load.edit->text) : std::nullopt, c.shown) << c.script;
        EXPECT_EQ(load.error, c.error) << c.script;
    }
}

// A proposal takes the first free number counting from 2, so with "Audit_2" and "Audit_3" taken it
// is "Audit_4". The check trims the name before comparing, which is why " Audit " collides with
// "Audit", and it returns no value when the name may be used.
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
