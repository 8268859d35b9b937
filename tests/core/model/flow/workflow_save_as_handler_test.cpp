/*
 * Runs WorkflowSaveAsHandler against a scripted view and recording callbacks, and checks who is
 * asked, what is saved and what state remains. The fixture holds the flow name and file path that
 * the callbacks change, so each test can compare them before and after. The save callback notes
 * the name in force at that moment, which shows whether renaming came before saving.
 */
#include "model/flow/workflow_save_as_handler.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace kto;

namespace {

class FakeSaveAsView : public SaveAsView {
public:
    // Empty stands for a cancelled dialog, which is the state a test gets when it sets no answer.
    std::optional<QString> answer;
    // The marker cannot be mistaken for a flow name, so a test can tell that the dialog never
    // opened.
    QString askedWith = "<not asked>";
    QStringList notices;
    std::optional<QString> askWorkflowName(const QString &currentName) override {
        askedWith = currentName;
        return answer;
    }
    void showErrorNotice(const QString &message, int seconds) override {
        notices.append(message + " (" + QString::number(seconds) + "s)");
    }
};

class SaveAs : public ::testing::Test {
protected:
    // The initialisers have to follow the order in which SaveAsCallbacks declares its members. The
    // lambdas work on the fixture through this, so a change made by the handler is seen by the
    // callbacks that run after it.
    SaveAsCallbacks callbacks() {
        return {.aclModeSave =
                    [this] {
                        ++aclSaves;
                        // Records the name at the time of the save, since a later rollback would
                        // hide it from a check on flowName alone.
                        names.append("saved as " + flowName);
                        return aclSaveSucceeds;
                    },
                .quindleModeSaveAs =
                    [this] {
                        ++quindleSaves;
                        return true;
                    },
                .setFlowName = [this](const QString &name) { flowName = name; },
                .setWorkflowFilePath = [this](const std::optional<QString> &path) { filePath = path; },
                .runStateUpdate =
                    [this](const std::function<void()> &update) {
                        ++stateUpdates;
                        update();
                    }};
    }
    bool run(AppMode mode, const std::optional<QString> &project = QStringLiteral("/p/project.acl")) {
        return WorkflowSaveAsHandler::saveWorkflowAs(project, mode, view, flowName, callbacks());
    }

    FakeSaveAsView view;
    QString flowName = "Old";
    std::optional<QString> filePath = QStringLiteral("/p/old.flow");
    bool aclSaveSucceeds = true;
    int aclSaves = 0, quindleSaves = 0, stateUpdates = 0;
    QStringList names;
};

// This mode needs no project path and leaves the question for a name to its own save.
TEST_F(SaveAs, QuindleModeHandsOverToItsOwnSaveAs) {
    EXPECT_TRUE(run(AppMode::Quindle, std::nullopt));
    EXPECT_EQ(quindleSaves, 1);
    EXPECT_EQ(view.askedWith, "<not asked>");
}

// A null project path stops the work before any name is asked for or any save is tried.
TEST_F(SaveAs, AclModeWithoutProjectShowsTheNotice) {
    EXPECT_FALSE(run(AppMode::ACL_Raruzaziz, QString()));
    EXPECT_EQ(view.notices, QStringList({"No ACL project is open. Please link to an ACL project first. (4s)"}));
    EXPECT_EQ(aclSaves, 0);
}

// A cancelled dialog and a name of blanks end the same way. The dialog is offered the current
// name, and because nothing may change, both rounds can share one fixture.
TEST_F(SaveAs, CancelledOrBlankNameChangesNothing) {
    for (const std::optional<QString> &answer : {std::optional<QString>(), std::optional<QString>("   ")}) {
        view.answer = answer;
        EXPECT_FALSE(run(AppMode::ACL_Raruzaziz));
        EXPECT_EQ(view.askedWith, "Old");
        EXPECT_EQ(flowName, "Old");
        EXPECT_EQ(filePath, "/p/old.flow");
        EXPECT_EQ(aclSaves, 0);
    }
}

// The recorded text shows that the trimmed name was already set when the save ran.
TEST_F(SaveAs, SavesUnderTheTrimmedNameWithTheFilePathCleared) {
    view.answer = "  New name ";
    EXPECT_TRUE(run(AppMode::ACL_Raruzaziz));
    EXPECT_EQ(names, QStringList({"saved as New name"}));
    EXPECT_EQ(flowName, "New name");
    EXPECT_FALSE(filePath.has_value());
    EXPECT_EQ(stateUpdates, 1);
}

// The save is tried under the new name, and its failure restores the old one. The file path is not
// restored with it and stays empty.
TEST_F(SaveAs, AFailedSavePutsTheOldNameBack) {
    view.answer = "New name";
    aclSaveSucceeds = false;
    EXPECT_FALSE(run(AppMode::ACL_Raruzaziz));
    EXPECT_EQ(names, QStringList({"saved as New name"}));
    EXPECT_EQ(flowName, "Old");
    EXPECT_FALSE(filePath.has_value());
}

} // namespace
