/*
 * Drives saving, saving under a new name and deleting a script of an ACL project through a
 * scripted UI, which gives back preset answers and records the notices, prompts and questions it
 * was asked to show. After a call the tests compare those records, the number of reloads and the
 * scripts read back from the project file. Fixture members live through a whole test, so a loop
 * over cases clears the records it checks, and rewrites the project where an earlier case may have
 * changed it.
 */
#include "acl/acl_project_parser.h"
#include "acl/acl_script_save_helpers.h"
#include "acl_test_support.h"
#include "../project/scripted_object_ui.h"

using namespace kto;
using namespace kto::testing;

namespace {

// "Empty" is followed at once by the next header, so it has a name but no body. "Month End" holds
// two body lines, which the save-as cases expect back joined by one line break and without a
// trailing one.
const QByteArray kProject = "^LAYOUT Sales 10 D.T\n"
                            "^BATCH Month End\n"
                            "OPEN Sales\n"
                            "TOTAL FIELDS Amount\n"
                            "^BATCH Empty\n"
                            "^BATCH Other\n"
                            "COUNT\n";

class AclScriptSaveHelpersTest : public AclProjectFixture {
protected:
    ScriptedUi ui;
    int reloads = 0;
    // Counts its calls instead of reloading anything, so a test can tell a save that was carried
    // out from one that was refused. It captures the fixture, whose counter the cases set back to
    // zero.
    std::function<void()> reload = [this] { ++reloads; };

    void SetUp() override {
        AclProjectFixture::SetUp();
        writeProject(kProject);
    }
    std::optional<QString> body(const QString &name) { return AclProjectParser::getScriptContent(project, name); }
    // With no notices the index is -1, for which value() gives a default-made pair, where last()
    // would assert; a missing notice then shows up as a failed comparison.
    QPair<NoticeKind, QString> lastNotice() const { return ui.notices.value(ui.notices.size() - 1); }
};

} // namespace

// The project is written once, in SetUp, and not between the cases, which works because none of
// them changes it: four are refused and the last finds nothing to change.
TEST_F(AclScriptSaveHelpersTest, SaveRefusesWhatItCannotRead) {
    const struct {
        std::optional<QString> name;
        bool withProject;
        bool stored;
        QString notice;
    } cases[] = {
        {std::nullopt, true, false, "No script is currently open"},
        {"Month End", false, false, "No script is currently open"},
        {"Empty", true, false, "Could not read script content"},
        {"Gone", true, false, "Could not read script content"},
        // The body saved as it was read: the file already holds it.
        {"Month End", true, true, "Script \"Month End\" has no changes to save: nothing was changed"},
    };
    for (const auto &c : cases) {
        ui.notices.clear();
        reloads = 0;
        // A missing script name and a missing project end in the same notice, so "Month End"
        // without a project is told that no script is open.
        const bool stored =
            AclScriptSaveHelpers::saveScript(ui, c.name, c.withProject ? std::optional(project) : std::nullopt, reload);
        EXPECT_EQ(stored, c.stored) << c.notice.toStdString();
        ASSERT_EQ(ui.notices.size(), 1);
        EXPECT_EQ(lastNotice(), qMakePair(c.stored ? NoticeKind::success : NoticeKind::error, c.notice));
        // A save that had nothing to change still counts as stored: it returns true, gives a
        // success notice and reloads once.
        EXPECT_EQ(reloads, c.stored ? 1 : 0);
    }
}

TEST_F(AclScriptSaveHelpersTest, SaveLeavesAProjectThatAclHoldsOpenAlone) {
    // The working copy holds ACL's unsaved changes; writing the project file then would lose them.
    writeBytes(workingCopy(), QByteArray(kProject).replace("TOTAL FIELDS Amount", "TOTAL FIELDS Net"));
    // The same call succeeds in the test above, where no working copy lies beside the project; the
    // copy written here is what makes it fail.
    EXPECT_FALSE(AclScriptSaveHelpers::saveScript(ui, QString("Month End"), project, reload));
    EXPECT_EQ(lastNotice(), qMakePair(NoticeKind::error, QString("Error saving script")));
    // Compares the whole file, so a change outside the script's body would be noticed too.
    EXPECT_EQ(projectText(), kProject);
    EXPECT_EQ(reloads, 0);
}

// The typed name is trimmed before use, so "  Month End Copy " is stored as "Month End Copy".
// Without an editor body the stored text of the open script is copied; with one, that text is
// written instead, as "Edited Copy" shows by ending in COUNT.
TEST_F(AclScriptSaveHelpersTest, SaveAsCopiesUnderTheNameTyped) {
    const struct {
        std::optional<QString> typed; // none cancels
        std::optional<QString> editorBody;
        bool stored;
        QString target;
        QString expectedBody;
    } cases[] = {
        {"  Month End Copy ", std::nullopt, true, "Month End Copy", "OPEN Sales\nTOTAL FIELDS Amount"},
        {"Other", std::nullopt, true, "Other", "OPEN Sales\nTOTAL FIELDS Amount"}, // replaces that script's body
        {"Edited Copy", QString("OPEN Sales\nCOUNT"), true, "Edited Copy", "OPEN Sales\nCOUNT"},
        {"   ", std::nullopt, false, "", ""},        // blank cannot be confirmed
        {std::nullopt, std::nullopt, false, "", ""}, // cancelled
        {"Bad\nName", std::nullopt, false, "", ""},  // the parser refuses it
    };
    for (const auto &c : cases) {
        // Brings back the starting scripts, since a stored case adds a script or overwrites
        // "Other", and the next one must not see that.
        writeProject(kProject);
        ui.notices.clear();
        ui.nameAnswer = c.typed;
        QString adopted;
        // The adopt callback receives the new name, by which the caller can switch to the copy.
        // The variable it fills starts empty, so it also shows when the callback did not run.
        const bool stored = AclScriptSaveHelpers::saveScriptAs(
            ui, QString("Month End"), project, [&](const QString &name) { adopted = name; }, reload, c.editorBody);
        EXPECT_EQ(stored, c.stored);
        // The prompts are not cleared between cases, hence the last one is taken. It offers the
        // open script's name as the starting text.
        const NamePrompt &prompt = ui.prompts.last();
        EXPECT_EQ(prompt.title, "Save Script As");
        EXPECT_EQ(prompt.message, "Enter a name for the script:");
        EXPECT_EQ(prompt.fieldLabel, "Script Name");
        EXPECT_EQ(prompt.initialText, "Month End");
        if (!c.stored) {
            EXPECT_TRUE(adopted.isEmpty());
            // Separates a name that was confirmed and then refused, "Bad\nName", which must give
            // an error, from a blank or cancelled prompt, which must stay silent.
            if (c.typed && !c.typed->trimmed().isEmpty())
                EXPECT_EQ(lastNotice(), qMakePair(NoticeKind::error, QString("Error saving script")));
            else
                EXPECT_TRUE(ui.notices.isEmpty()) << "a cancelled dialog says nothing";
            continue;
        }
        EXPECT_EQ(adopted, c.target);
        EXPECT_EQ(body(c.target), c.expectedBody);
        EXPECT_EQ(body("Month End"), "OPEN Sales\nTOTAL FIELDS Amount") << "the original stays";
        EXPECT_EQ(lastNotice(), qMakePair(NoticeKind::success, "Script \"" + c.target + "\" saved successfully"));
        // "Other" was in the project before the save, so a count of 1 shows that its body was
        // replaced and no second script of that name was added.
        EXPECT_EQ(AclProjectParser::getScriptNames(project).count(c.target), 1);
    }
}

// The close callback runs only when the deletion succeeded, the deleted script is the open one and
// the code view is showing. The second, third and fifth cases each break one of these conditions,
// and only the fourth meets them all.
TEST_F(AclScriptSaveHelpersTest, DeleteAsksAndClosesOnlyTheScriptItShowed) {
    const struct {
        QString name;
        bool confirm;
        std::optional<QString> open;
        UiViewMode view;
        bool closes;
        std::optional<QString> notice; // none: nothing said
    } cases[] = {
        {"Other", false, "Other", UiViewMode::viewCode, false, std::nullopt},
        {"Other", true, "Month End", UiViewMode::viewCode, false, "Script \"Other\" deleted successfully"},
        {"Other", true, "Other", UiViewMode::viewFlow, false, "Script \"Other\" deleted successfully"},
        {"Other", true, "Other", UiViewMode::viewCode, true, "Script \"Other\" deleted successfully"},
        {"Gone", true, "Gone", UiViewMode::viewCode, false, "Error deleting script \"Gone\""},
    };
    for (const auto &c : cases) {
        writeProject(kProject);
        ui.notices.clear();
        ui.questions.clear();
        ui.confirmAnswer = c.confirm;
        bool closed = false;
        AclScriptSaveHelpers::deleteAclScript(
            ui, c.name, project, c.open, c.view, [&] { closed = true; }, reload);
        // The question is asked in every case, even for "Gone", which the project does not hold:
        // that it is missing is told only after the user has confirmed.
        EXPECT_EQ(ui.questions, QStringList{"Delete Script|Are you sure you want to delete the script \"" + c.name +
                                            "\"?\n\nThis action cannot be undone."});
        EXPECT_EQ(closed, c.closes);
        // "Other" stays listed only where the user declined; "Gone" is not listed either way, so
        // the expected value is false for it.
        EXPECT_EQ(AclProjectParser::getScriptNames(project).contains(c.name), c.name != "Gone" && !c.confirm);
        if (c.notice)
            EXPECT_EQ(lastNotice().second, *c.notice);
        else
            EXPECT_TRUE(ui.notices.isEmpty());
    }
    // The last case of the loop left its question in the list, which would hide whether this call
    // asks one.
    ui.questions.clear();
    AclScriptSaveHelpers::deleteAclScript(
        ui, "Other", std::nullopt, {}, UiViewMode::viewCode, [] {}, reload);
    EXPECT_TRUE(ui.questions.isEmpty()) << "nothing without a project";
}
