// The sidebar's macro dialogs on a real project file: the stored rows change only when the user confirms.

#include "../shell/modal_helper.h"
#include "builder/flow_name_dialog.h"
#include "macros/macro_sidebar_actions.h"
#include "macros/macro_store.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

class MacroSidebarActionsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;
    QString path;
    QWidget anchor;
    int reloads = 0;

    void SetUp() override {
        path = dir.filePath("macros.kto");
        manager.openProject(path);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        MacroStore::ensureSchema(manager);
        manager.execute(
            "INSERT INTO kto_meta.macros (macro_id, name, flow_json) VALUES ('m1', 'Totals', '{\"tasks\": []}'), "
            "('m2', 'Other', '{}')");
        anchor.resize(400, 300);
        anchor.show();
    }
    ResultRow rowOf(const QString &id) {
        for (const ResultRow &row : MacroStore::listSummaryRows(manager))
            if (row.value("macro_id") == id)
                return row;
        return {};
    }
    QStringList names() {
        QStringList list;
        for (const QVariantMap &summary : MacroStore::listSummaries(manager))
            list << summary.value("name").toString();
        return list;
    }
    void run(SidebarCommand command, const QString &id) {
        runMacroSidebarCommand(&anchor, manager, rowOf(id), command, path, [this] { ++reloads; });
    }
};

QPushButton *buttonLabelled(QWidget *dialog, const QString &text) {
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

TEST_F(MacroSidebarActionsTest, RenameStoresOnlyAConfirmedNonBlankName) {
    struct Case {
        const char *what;
        QString typed;
        QString press; // "Rename" or "Cancel"
        QStringList expected;
        int reloads;
    } cases[] = {
        {"Cancel keeps the name", "Changed", "Cancel", {"Other", "Totals"}, 0},
        {"a blank name keeps the dialog open until Cancel", "   ", "Rename", {"Other", "Totals"}, 0},
        {"Rename stores the trimmed name", "  Grand totals ", "Rename", {"Grand totals", "Other"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reloads = 0;
        QString shownTitle, shownText;
        bool stayedOpen = false;
        test::whenModal<FlowNameDialog>([&](FlowNameDialog *dialog) {
            shownTitle = dialog->windowTitle();
            shownText = dialog->field()->text();
            dialog->field()->setText(c.typed);
            buttonLabelled(dialog, c.press)->click();
            stayedOpen = dialog->isVisible();
            if (stayedOpen)
                buttonLabelled(dialog, "Cancel")->click();
        });
        run(SidebarCommand::rename, "m1");
        EXPECT_EQ(shownTitle, "Rename Macro");
        EXPECT_EQ(shownText, "Totals") << "filled with the stored name";
        EXPECT_EQ(stayedOpen, c.typed.trimmed().isEmpty() && c.press == "Rename");
        EXPECT_EQ(names(), c.expected);
        EXPECT_EQ(reloads, c.reloads);
    }
}

TEST_F(MacroSidebarActionsTest, DeleteAsksAndRemovesOnlyOnDelete) {
    QString question;
    test::whenModal<QMessageBox>([&](QMessageBox *box) {
        question = box->text();
        buttonLabelled(box, "Cancel")->click();
    });
    run(SidebarCommand::remove, "m2");
    EXPECT_EQ(question, "Delete Macro \"Other\"? This cannot be undone.");
    EXPECT_EQ(names(), (QStringList{"Other", "Totals"}));
    EXPECT_EQ(reloads, 0);

    test::whenModal<QMessageBox>([&](QMessageBox *box) { buttonLabelled(box, "Delete")->click(); });
    run(SidebarCommand::remove, "m2");
    EXPECT_EQ(names(), QStringList{"Totals"});
    EXPECT_EQ(reloads, 1);
}

TEST_F(MacroSidebarActionsTest, QuickViewShowsTheStoredMacroAndCloses) {
    manager.execute(
        "UPDATE kto_meta.macros SET flow_json = ? WHERE macro_id = 'm1'",
        {QString(
            R"({"tasks": [{"type": "Input", "inputData": "{\"macroInput\": {\"fields\": [{\"displayName\": \"Region\"}]}}"}]})")});
    QStringList texts;
    bool closed = false;
    test::whenModal<MacroQuickViewDialog>([&](MacroQuickViewDialog *dialog) {
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        dialog->reject();
        closed = true;
    });
    showMacroQuickView(&anchor, manager, rowOf("m1"), path);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(texts.contains("Totals"));
    EXPECT_TRUE(texts.contains("Region (Text)"));
    EXPECT_TRUE(texts.contains("1")) << "one inner task";

    // A row that is gone by the time of the click gives a notice, no dialog.
    manager.execute("DELETE FROM kto_meta.macros WHERE macro_id = 'm1'");
    bool opened = false;
    test::whenModal<MacroQuickViewDialog>(
        [&](MacroQuickViewDialog *dialog) {
            opened = true;
            dialog->reject();
        },
        300);
    ResultRow gone;
    gone.insert("macro_id", "m1");
    showMacroQuickView(&anchor, manager, gone, path);
    test::waitFor([] { return false; }, 350);
    EXPECT_FALSE(opened);
}
