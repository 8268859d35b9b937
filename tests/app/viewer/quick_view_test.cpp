/*
 * Checks that a stored flow and a stored script open in read-only dialogs, and that a bad request
 * reports a message instead. The fixture creates a project file, opens it and stores one of each.
 * Showing a dialog blocks until it closes, so each test step first sets a handler with whenModal.
 * The handler copies out what it needs and rejects the dialog, which lets the show call return.
 */
#include "viewer/quick_view.h"

#include "../shell/modal_helper.h"
#include "project/duckdb_manager.h"
#include "project/kto_project_open_support.h"
#include "text/json.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;
using test::whenModal;

namespace {

class QuickViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = QuindleProjectCreator::createProjectFile(db, dir.path(), "quick");
        db.openProject(path);
        // Two tasks joined by one connection, so painting the flow covers both cards and a line.
        db.execute(
            "INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Close', "
            "'{\"tasks\":[{\"id\":\"a\",\"type\":\"Open "
            "Table\",\"inputData\":\"Sales\",\"position\":{\"x\":20,\"y\":40}},"
            "{\"id\":\"b\",\"type\":\"Sort Data\",\"outputTableName\":\"Sorted\",\"position\":{\"x\":260,\"y\":40}}],"
            "\"connections\":[{\"from\":\"a\",\"to\":\"b\"}]}')");
        db.execute(
            "INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Clean', 'SELECT 1;\nSELECT 2;')");
        window.resize(1280, 800);
        window.show();
    }
    // Declared before the database so that the folder outlasts it on destruction.
    QTemporaryDir dir;
    DuckDbManager db;
    QString path;
    QWidget window;
};

TEST_F(QuickViewTest, AFlowAndAScriptOpenReadOnlyWithTheirTitles) {
    QString title;
    bool drawn = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        title = dialog->findChild<QLabel *>("quickViewTitle")->text();
        drawn = dialog->findChild<QScrollArea *>("quickViewFlow") != nullptr;
        dialog->grab(); // paints the cards and connections once
        dialog->reject();
    });
    QStringList errors;
    const auto sink = [&](const QString &text) { errors << text; };
    QuickView::showKoFlow(&window, db, path, "f1", "Close", sink);
    EXPECT_EQ(title, QString::fromUtf8("Quick view — Close"));
    EXPECT_TRUE(drawn);

    QString body;
    bool readOnly = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *text = dialog->findChild<QPlainTextEdit *>("quickViewScript");
        body = text->toPlainText();
        readOnly = text->isReadOnly();
        dialog->reject();
    });
    // The script is asked for by its name, Clean, not by its id, s1.
    QuickView::showKoScript(&window, db, path, "Clean", {}, sink);
    EXPECT_EQ(body, "SELECT 1;\nSELECT 2;");
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(errors.isEmpty());

    // A refusal is shown through the sink and opens nothing.
    QuickView::showKoFlow(&window, db, path, "nope", "", sink);
    // Comparing the whole list also shows that this refusal was reported just once.
    EXPECT_EQ(errors, QStringList{"Flow not found (id: nope)."});
    // A name made only of spaces counts as no selection.
    QuickView::showKoScript(&window, db, path, "  ", {}, sink);
    EXPECT_EQ(errors.last(), "No script selected to view.");
}

TEST_F(QuickViewTest, EmptyItemsSayWhatTheyHold) {
    auto *empty = qobject_cast<QLabel *>(QuickView::flowContent(QuickViewGraph{}, true));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "This item has no tasks.");
    // The label has no parent, so the test must delete it.
    delete empty;
    auto *script = qobject_cast<QPlainTextEdit *>(QuickView::scriptContent("  \n"));
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->toPlainText(), "// (empty script)");
    // The dialog takes the script widget over, so deleting the dialog below is enough.
    QDialog *dialog = QuickView::buildDialog(&window, "x", script, QSizeF(344, 224));
    // That is 176 more than the content's width of 344 and 160 more than its height of 224.
    EXPECT_EQ(dialog->size(), QSize(520, 384));
    delete dialog;
}

} // namespace
