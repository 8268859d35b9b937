/*
 * Exercises the rename and delete actions of a macro list against a project database, with the
 * dialogs and callbacks replaced by recorders. A call passes from the action to ScriptedPrompts,
 * which notes the question and returns a preset answer, then to the store, and then to the
 * callbacks. The recorders keep adding up through a test unless it clears them, so later
 * expectations include earlier calls.
 */
#include "../project/project_fixture.h"
#include "macros/macro_store.h"
#include "macros/macro_ui_actions.h"

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

class ScriptedPrompts : public MacroActionPrompts {
public:
    // Starts as nullopt, which the tests use as a cancelled dialog.
    std::optional<QString> answer;
    bool confirm = false;
    QStringList asked, errors;

    std::optional<QString> askNewName(const QString &current) override {
        asked << "rename:" + current;
        return answer;
    }
    bool confirmDelete(const QString &name) override {
        asked << MacroUiActions::deleteQuestion(name);
        return confirm;
    }
    void showError(const QString &message) override { errors << message; }
};

class MacroUiActionsTest : public ProjectFixture {
protected:
    ScriptedPrompts prompts;
    // A name entry means the open macro was renamed, a nullopt entry that it was deleted.
    QList<std::optional<QString>> openMacroCalls;
    int reloads = 0;
    MacroActionCallbacks callbacks{[this](const std::optional<QString> &name) { openMacroCalls << name; },
                                   [this] { ++reloads; }};

    void SetUp() override {
        ProjectFixture::SetUp();
        // Has to follow the base SetUp, since the insert relies on kto_meta.macros being there.
        manager.execute(
            "INSERT INTO kto_meta.macros (macro_id, name, flow_json) VALUES ('a', 'Alpha', '{}'), ('b', 'Beta', '{}')");
    }
    QStringList names() {
        QStringList list;
        for (const QVariantMap &summary : MacroStore::listSummaries(manager))
            list << summary.value("name").toString();
        return list;
    }
    QVariantMap summary(const QString &id) {
        for (const QVariantMap &s : MacroStore::listSummaries(manager))
            if (s.value("macro_id") == id)
                return s;
        // An unknown id gives an empty map, not a test failure.
        return {};
    }
};

} // namespace

TEST_F(MacroUiActionsTest, RenameStoresTheTrimmedNameAndTellsTheOpenMacro) {
    prompts.answer = "  Gamma ";
    MacroUiActions::renameMacro(manager, prompts, QString("a"), summary("a"), callbacks, path);
    EXPECT_EQ(prompts.asked, QStringList({"rename:Alpha"}));
    // Macro a now comes after Beta, so the listing does not follow the ids.
    EXPECT_EQ(names(), QStringList({"Beta", "Gamma"}));
    EXPECT_EQ(openMacroCalls, (QList<std::optional<QString>>{QString("Gamma")}));
    EXPECT_EQ(reloads, 1);

    // The answer is still Gamma with blanks. This rename brings the reload count to 2, and the
    // cancelled one below adds nothing.
    MacroUiActions::renameMacro(manager, prompts, QString("a"), summary("b"), callbacks, path); // another macro
    EXPECT_EQ(openMacroCalls.size(), 1);
    prompts.answer.reset(); // Cancel
    MacroUiActions::renameMacro(manager, prompts, std::nullopt, summary("a"), callbacks, path);
    EXPECT_EQ(reloads, 2);
    // No dialog at all without a project or an id.
    prompts.asked.clear();
    MacroUiActions::renameMacro(manager, prompts, std::nullopt, {{"name", "x"}}, callbacks, path);
    // A path of blanks alone counts as no project, even with a valid summary.
    MacroUiActions::renameMacro(manager, prompts, std::nullopt, summary("a"), callbacks, QString("  "));
    EXPECT_TRUE(prompts.asked.isEmpty());
}

TEST_F(MacroUiActionsTest, DeleteAsksFirstAndReportsFailures) {
    // confirm is still false here, so the question is recorded but nothing is deleted.
    MacroUiActions::deleteMacro(manager, prompts, QString("a"), summary("a"), callbacks, path);
    EXPECT_EQ(prompts.asked, QStringList({"Delete Macro \"Alpha\"? This cannot be undone."}));
    EXPECT_EQ(names(), QStringList({"Alpha", "Beta"})); // cancelled
    prompts.confirm = true;
    MacroUiActions::deleteMacro(manager, prompts, QString("a"), summary("a"), callbacks, path);
    EXPECT_EQ(names(), QStringList({"Beta"}));
    EXPECT_EQ(openMacroCalls, (QList<std::optional<QString>>{std::nullopt}));
    EXPECT_EQ(reloads, 1);

    manager.execute("DROP TABLE kto_meta.macros");
    manager.execute("CREATE TABLE kto_meta.macros (macro_id INTEGER)"); // a table the store cannot work with
    // The summary is written by hand because the rebuilt table has no name column to list from.
    MacroUiActions::deleteMacro(manager, prompts, std::nullopt, {{"macro_id", "b"}, {"name", "Beta"}}, callbacks, path);
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].startsWith("Could not delete Macro: DuckDbException: "))
        << prompts.errors[0].toStdString();
    // Still the 1 from the successful delete: a failed one must not reload.
    EXPECT_EQ(reloads, 1);
}
