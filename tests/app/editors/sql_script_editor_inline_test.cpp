// The inline SQL script editor inside the builder page, off screen: loading, saving, the failed
// statement's mark, review blocks and undo, and a long script.

#include "../shell/modal_helper.h"
#include "acl/acl_project_parser.h"
#include "builder/builder_page.h"
#include "builder/flow_name_dialog.h"
#include "builder/menu_bar_widget.h"
#include "editors/sql_script_editor_inline.h"
#include "project/duckdb_manager.h"
#include "runner/script_failure_dialog.h"
#include "runner/script_run.h"
#include "shell/duckdb_project_file_service.h"
#include "support/slow_build.h"
#include "support/temp_app_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

using namespace kto;
using test::waitFor;

namespace {

ResultRow scriptRow(const QString &id, const QString &name) {
    ResultRow row;
    row.insert("script_id", id);
    row.insert("name", name);
    return row;
}

class SqlScriptEditorInlineTest : public test::TempAppSupport {
protected:
    QTemporaryDir projects;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);
    std::unique_ptr<BuilderPage> page;
    QString path;

    void SetUp() override {
        TempAppSupport::SetUp();
        path = service->createProject(projects.path(), "Sales");
        page = std::make_unique<BuilderPage>(AppMode::Quindle, manager, service);
        page->resize(1200, 700);
        page->show();
        ASSERT_TRUE(page->controller().openProject(path));
    }
    void TearDown() override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<ScriptFailureDialog *>(w))
                dialog->close();
        page.reset();
        manager.closeProject();
        TempAppSupport::TearDown();
    }
    void addScript(const QString &id, const QString &name, const QString &body) {
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES (?, ?, ?)", {id, name, body});
    }
    QString storedBody(const QString &id) {
        const ResultRows rows = manager.query("SELECT body FROM kto_meta.sql_scripts WHERE script_id = ?", {id});
        return rows.isEmpty() ? QString("<none>") : rows.first().value("body").toString();
    }
    // Opens the script as the sidebar does and waits for its text.
    SqlScriptEditorInline *open(const QString &id, const QString &name) {
        page->controller().showScriptEditor(scriptRow(id, name));
        SqlScriptEditorInline *editor = page->sqlScriptEditor();
        if (!editor || !waitFor([&] { return !editor->state().isLoading(); }))
            return nullptr;
        return editor;
    }
    QStringList notices() {
        QStringList texts;
        for (QLabel *label : page->findChildren<QLabel *>("kto_notice"))
            texts << label->text();
        return texts;
    }
    QAbstractButton *quickSave() { return page->menuBar()->findChild<QAbstractButton *>("quick_Save Script"); }
    static QStringList markedTexts(QPlainTextEdit *field) {
        QStringList texts;
        for (const QTextEdit::ExtraSelection &selection : field->extraSelections())
            texts << selection.cursor.selectedText().replace(QChar(0x2029), '\n');
        return texts;
    }
    static void type(QPlainTextEdit *field, const QString &text) {
        field->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, c == '\n' ? Qt::Key_Return : 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }
};

} // namespace

TEST_F(SqlScriptEditorInlineTest, AFailedLoadDisablesSaveUntilALoadSucceeds) {
    SqlScriptEditorInline *editor = open("gone", "Vanished");
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->canSave());
    EXPECT_TRUE(editor->textField()->isReadOnly());
    auto *problem = editor->findChild<QLabel *>("sqlScriptLoadProblemText");
    ASSERT_TRUE(problem && problem->isVisible());
    EXPECT_EQ(problem->text(), "The script could not be loaded: Script not found");
    ASSERT_NE(quickSave(), nullptr);
    EXPECT_FALSE(quickSave()->isEnabled());

    // The row appears (another session wrote it): Save still refuses an editor that never loaded it.
    addScript("gone", "Vanished", "SELECT 42");
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(storedBody("gone"), "SELECT 42");
    EXPECT_TRUE(waitFor([&] { return notices().contains("Error saving: the script has not been loaded"); }));

    editor->findChild<QPushButton *>("sqlScriptRetryLoad")->click();
    ASSERT_TRUE(waitFor([&] { return editor->canSave(); }));
    EXPECT_EQ(editor->textField()->toPlainText(), "SELECT 42");
    EXPECT_FALSE(editor->textField()->isReadOnly());
    EXPECT_FALSE(problem->isVisible());
    EXPECT_TRUE(quickSave()->isEnabled());
}

TEST_F(SqlScriptEditorInlineTest, SavesTheTextAndReportsAScriptThatHasGone) {
    addScript("s1", "Daily", "SELECT 1;");
    page->controller().reloadMetadata();
    SqlScriptEditorInline *editor = open("s1", "Daily");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->findChild<QLabel *>("sqlScriptTitle")->text(), "Edit SQL Script: Daily");
    EXPECT_TRUE(page->controller().flow().saved);
    editor->textField()->moveCursor(QTextCursor::End);
    type(editor->textField(), "\nSELECT 'it''s';");
    EXPECT_TRUE(editor->state().isDirty());
    EXPECT_FALSE(page->controller().flow().saved) << "the first change clears the page's saved flag";

    page->runCommand(FrameCommand::saveCurrent);
    EXPECT_EQ(storedBody("s1"), "SELECT 1;\nSELECT 'it''s';");
    EXPECT_FALSE(editor->state().isDirty());
    EXPECT_TRUE(page->controller().flow().saved);
    EXPECT_TRUE(waitFor([&] { return notices().contains("Script saved successfully"); }));
    page->runCommand(FrameCommand::saveCurrent); // again, with nothing typed since
    EXPECT_TRUE(waitFor([&] { return notices().contains("The script has no changes to save: nothing was changed"); }))
        << notices().join(" / ").toStdString();

    manager.execute("DELETE FROM kto_meta.sql_scripts WHERE script_id = 's1'");
    type(editor->textField(), " ");
    EXPECT_FALSE(editor->save());
    EXPECT_TRUE(editor->state().isDirty()) << "a failed save leaves the editor dirty";
    EXPECT_TRUE(waitFor([&] { return notices().contains("Error saving: Script not found"); }))
        << notices().join(" / ").toStdString();
}

// Run stores an edit first and says so once; a Run with nothing changed runs without a word of saving, where it
// said "The script has no changes to save" to a user who had asked for no save.
TEST_F(SqlScriptEditorInlineTest, ARunSavesAnEditOnceAndSaysNothingOfAnUnchangedScript) {
    addScript("s1", "Daily", "CREATE OR REPLACE TABLE t AS SELECT 1 AS n;");
    page->controller().reloadMetadata();
    SqlScriptEditorInline *editor = open("s1", "Daily");
    ASSERT_NE(editor, nullptr);
    editor->textField()->moveCursor(QTextCursor::End);
    type(editor->textField(), "\nSELECT 2;");
    auto *run = page->menuBar()->findChild<QAbstractButton *>("pill_Run");
    ASSERT_NE(run, nullptr);
    const auto runOnce = [&] {
        QTest::mouseClick(run, Qt::LeftButton);
        return waitFor([&] { return !page->controller().runState().isRunning() && run->isEnabled(); }) &&
               (QApplication::processEvents(), true);
    };
    ASSERT_TRUE(runOnce());
    EXPECT_EQ(notices().count("Script saved successfully"), 1) << notices().join(" / ").toStdString();
    EXPECT_EQ(storedBody("s1"), "CREATE OR REPLACE TABLE t AS SELECT 1 AS n;\nSELECT 2;");
    ASSERT_TRUE(runOnce());
    EXPECT_EQ(notices().count("SQL executed successfully"), 2) << notices().join(" / ").toStdString();
    EXPECT_LE(notices().count("Script saved successfully"), 1) << notices().join(" / ").toStdString();
    EXPECT_FALSE(notices().contains("The script has no changes to save: nothing was changed"))
        << notices().join(" / ").toStdString();
}

TEST_F(SqlScriptEditorInlineTest, ARunThatFailsMarksTheFailedStatement) {
    addScript("s1", "Daily", "-- totals\nSELECT 1;\nSELECT nope FROM missing_table;\nSELECT 3;");
    page->controller().reloadMetadata();
    SqlScriptEditorInline *editor = open("s1", "Daily");
    ASSERT_NE(editor, nullptr);
    // Run saves first: the edit is what runs, and what fails.
    QTextCursor end(editor->textField()->document());
    end.movePosition(QTextCursor::End);
    editor->textField()->setTextCursor(end);
    type(editor->textField(), "\n-- done");
    page->runCommand(FrameCommand::runAclScript);
    EXPECT_TRUE(storedBody("s1").endsWith("-- done"));
    ASSERT_TRUE(waitFor([&] { return editor->state().marks().errorRange().has_value(); }, 15000));
    EXPECT_EQ(markedTexts(editor->textField()), QStringList{"SELECT nope FROM missing_table"});
    EXPECT_EQ(editor->textField()->textCursor().selectedText(), "SELECT nope FROM missing_table");
    EXPECT_EQ(editor->state().failedStatementNumber(), 2);
    EXPECT_EQ(SqlScriptTextController::background(SqlScriptMark::error),
              editor->textField()->extraSelections().first().format.background().color());

    // The mark follows the statement through edits before it and inside it.
    QTextCursor cursor(editor->textField()->document());
    cursor.setPosition(int(editor->textField()->toPlainText().indexOf("nope")) + 2);
    editor->textField()->setTextCursor(cursor);
    type(editor->textField(), "XX");
    editor->textField()->moveCursor(QTextCursor::Start);
    type(editor->textField(), "-- b\n");
    EXPECT_EQ(markedTexts(editor->textField()), QStringList{"SELECT noXXpe FROM missing_table"});
}

// A run ends the transaction its script failed in or left open, as an unattended run does, and says so: the next
// run works outside it (its Run saves, its table is kept through the close), and the log marks the work rolled back.
TEST_F(SqlScriptEditorInlineTest, ARunEndsTheTransactionItsScriptFailedInOrLeftOpen) {
    manager.execute("CREATE TABLE p (id INTEGER PRIMARY KEY)");
    struct Case {
        QString body;
        QString headline;
        QString said;
        QString lost; // the table made inside the transaction
    };
    const QList<Case> cases = {
        {"BEGIN; CREATE TABLE w1 AS SELECT 1 x; SELECT * FROM nosuch;", "Script failed at statement 3",
         kScriptTransactionRolledBack, "w1"},
        // a duplicate key aborts the transaction: every statement after it was refused until a ROLLBACK
        {"BEGIN; CREATE TABLE w2 AS SELECT 1 x; INSERT INTO p VALUES (1), (1);", "Script failed at statement 3",
         kScriptTransactionRolledBack, "w2"},
        {"BEGIN; CREATE TABLE w3 AS SELECT 1 x;", "Script execution failed", kScriptTransactionLeftOpen, "w3"},
    };
    const auto run = [&] { return page->menuBar()->findChild<QAbstractButton *>("pill_Run"); };
    const auto tableCount = [&](const QString &name) {
        return manager.query("SELECT count(*) AS n FROM duckdb_tables() WHERE table_name = ?", {name})
            .first()
            .value("n")
            .toInt();
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.body.toStdString());
        const auto successes = [&] { return notices().count("SQL executed successfully"); };
        const qsizetype before = successes();
        addScript(QString("t%1").arg(i), QString("Tx %1").arg(i), c.body);
        page->controller().reloadMetadata();
        ASSERT_NE(open(QString("t%1").arg(i), QString("Tx %1").arg(i)), nullptr);
        ASSERT_NE(run(), nullptr);
        QTest::mouseClick(run(), Qt::LeftButton);
        ScriptFailureDialog *failure = nullptr;
        ASSERT_TRUE(waitFor([&] { return (failure = page->findChild<ScriptFailureDialog *>()) != nullptr; }, 15000));
        EXPECT_EQ(failure->findChild<QLabel *>("failureHeadline")->text(), c.headline);
        EXPECT_TRUE(failure->findChild<QLabel *>("failureError")->text().endsWith(c.said))
            << failure->findChild<QLabel *>("failureError")->text().toStdString();
        failure->close();
        ASSERT_TRUE(waitFor([&] { return !page->controller().runState().isRunning() && run()->isEnabled(); }));
        QApplication::processEvents();
        EXPECT_EQ(tableCount(c.lost), 0) << "the same connection still sees the transaction's table";
        EXPECT_EQ(successes(), before) << notices().join(" / ").toStdString();
        const ResultRows logged = manager.query(
            "SELECT status FROM kto_meta.command_log WHERE command_text LIKE ? ORDER BY log_id", {"%" + c.lost + "%"});
        ASSERT_EQ(logged.size(), 1);
        EXPECT_EQ(logged.first().value("status").toString(), "rolled back");

        // The next script is edited (its Run saves it) and run: it is done outside any transaction.
        addScript(QString("n%1").arg(i), QString("Next %1").arg(i), "SELECT 1;");
        page->controller().reloadMetadata();
        SqlScriptEditorInline *next = open(QString("n%1").arg(i), QString("Next %1").arg(i));
        ASSERT_NE(next, nullptr);
        next->textField()->selectAll();
        type(next->textField(), QString("CREATE TABLE z%1 AS SELECT 42 x;").arg(i));
        QTest::mouseClick(run(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return successes() > before; }, 15000)) << notices().join(" / ").toStdString();
        EXPECT_EQ(storedBody(QString("n%1").arg(i)), QString("CREATE TABLE z%1 AS SELECT 42 x;").arg(i));
        ASSERT_TRUE(waitFor([&] { return !page->controller().runState().isRunning() && run()->isEnabled(); }));
    }
    // The close keeps what the runs said they did.
    page.reset();
    manager.closeProject();
    manager.ensureOpen(path);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(tableCount(QString("z%1").arg(i)), 1) << i;
        EXPECT_EQ(tableCount(cases[i].lost), 0) << i;
    }
}

TEST_F(SqlScriptEditorInlineTest, AReviewBlockIsOneUndoableStep) {
    addScript("s1", "Daily", "SELECT 1;\nSELECT amout FROM sales;");
    SqlScriptEditorInline *editor = open("s1", "Daily");
    ASSERT_NE(editor, nullptr);
    QPlainTextEdit *field = editor->textField();
    type(field, "-- a\n");
    editor->highlightFailedStatement(2);
    ASSERT_TRUE(editor->insertSuggestedSqlAtFailedStatement({"amout is misspelt", "SELECT amount FROM sales;"}));
    EXPECT_EQ(field->toPlainText().toStdString(),
              "-- a\nSELECT 1;\n-- SELECT amout FROM sales\nSELECT amount FROM sales;");
    EXPECT_EQ(markedTexts(field), (QStringList{"-- SELECT amout FROM sales", "SELECT amount FROM sales"}));
    auto *bar = editor->findChild<QFrame *>("sqlReviewBar");
    ASSERT_TRUE(waitFor([&] { return bar->isVisible(); }));
    EXPECT_TRUE(editor->findChild<QPushButton *>("reviewExplanation")->isVisible());

    editor->findChild<QPushButton *>("reviewAccept")->click();
    EXPECT_EQ(field->toPlainText(), "-- a\nSELECT 1;\nSELECT amount FROM sales;");
    EXPECT_TRUE(markedTexts(field).isEmpty());
    EXPECT_FALSE(bar->isVisible());
    // Undo walks back through the accept, the review and the typing: nothing was lost on the way.
    field->undo();
    EXPECT_EQ(field->toPlainText(), "-- a\nSELECT 1;\n-- SELECT amout FROM sales\nSELECT amount FROM sales;");
    field->undo();
    EXPECT_EQ(field->toPlainText(), "-- a\nSELECT 1;\nSELECT amout FROM sales;");
    field->undo(); // the line break, then the typed characters
    field->undo();
    EXPECT_EQ(field->toPlainText().toStdString(), "SELECT 1;\nSELECT amout FROM sales;");
}

TEST_F(SqlScriptEditorInlineTest, AFiveThousandLineScriptStaysResponsive) {
    QStringList lines;
    for (int i = 0; i < 5000; ++i)
        lines << (i % 10 == 0 ? QString("-- section %1").arg(i) : QString("SELECT %1 AS n, 'row %1' AS label;").arg(i));
    addScript("big", "Big", lines.join('\n'));
    QElapsedTimer clock;
    clock.start();
    SqlScriptEditorInline *editor = open("big", "Big");
    const qint64 openMs = clock.elapsed();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->textField()->document()->blockCount(), 5000);
    QPlainTextEdit *field = editor->textField();
    field->moveCursor(QTextCursor::End);
    clock.restart();
    type(field, QString(200, 'x'));
    const qint64 typeMs = clock.elapsed();
    clock.restart();
    const QString text = field->toPlainText();
    const qint64 readMs = clock.elapsed();
    clock.restart();
    ASSERT_TRUE(locateFailedSqlStatement(text, 4000));
    const qint64 locateMs = clock.elapsed();
    clock.restart();
    editor->highlightFailedStatement(4000);
    QApplication::processEvents();
    const qint64 highlightMs = clock.elapsed();
    clock.restart();
    field->moveCursor(QTextCursor::Start);
    type(field, QString(200, 'y')); // typing with a mark on the text
    const qint64 markedTypeMs = clock.elapsed();
    ASSERT_EQ(markedTexts(field).size(), 1);
    std::printf(
        "[ bench ] 5000-line script: open %lld ms, 200 keys %lld ms, text read %lld ms, statement located %lld ms, "
        "highlight with paint %lld ms, 200 keys marked %lld ms\n",
        openMs, typeMs, readMs, locateMs, highlightMs, markedTypeMs);
    EXPECT_LT(typeMs / 200.0, 16.0) << "a key press must fit in one frame";
    EXPECT_LT(markedTypeMs / 200.0, 16.0);
    // A pass per statement takes minutes here; one pass takes well under a second on a quiet machine.
    EXPECT_LT(highlightMs, 6000 * test::kSlowBuildFactor) << "one pass over the script, not one per statement";
}

namespace {

class AclScriptSaveAsPageTest : public test::TempAppSupport {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);
    std::unique_ptr<BuilderPage> page;
    QString project;

    void SetUp() override {
        TempAppSupport::SetUp();
        project = dir.filePath("Audit.ACL");
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("^BATCH Month End\nOPEN Sales\nCOUNT\n^BATCH Other\nTOTAL\n");
        file.close();
        page = std::make_unique<BuilderPage>(AppMode::ACL_Raruzaziz, manager, service);
        page->resize(1200, 700);
        page->show();
        page->setAclProject(project, "Audit");
    }
    void TearDown() override {
        page.reset();
        TempAppSupport::TearDown();
    }
};

} // namespace

TEST_F(AclScriptSaveAsPageTest, SaveAsTakesTheEditorsUnsavedTextAndOpensTheCopy) {
    page->controller().showAclScriptEditor("Month End");
    auto *text = page->findChild<QPlainTextEdit *>("aclScriptText");
    ASSERT_NE(text, nullptr);
    text->moveCursor(QTextCursor::End);
    text->insertPlainText("\nSTATISTICS");
    QStringList prompt;
    test::whenModal<FlowNameDialog>([&](FlowNameDialog *dialog) {
        prompt << dialog->windowTitle() << dialog->field()->text();
        dialog->field()->setText("  Month End v2 ");
        dialog->findChild<QPushButton *>("acceptButton")->click();
    });
    page->runCommand(FrameCommand::saveScriptAs);
    EXPECT_EQ(prompt, (QStringList{"Save Script As", "Month End"}));
    EXPECT_EQ(AclProjectParser::getScriptContent(project, "Month End v2"), "OPEN Sales\nCOUNT\nSTATISTICS");
    EXPECT_EQ(AclProjectParser::getScriptContent(project, "Month End"), "OPEN Sales\nCOUNT") << "the original stays";
    EXPECT_EQ(page->controller().workspace().currentAclScriptName, "Month End v2");
    EXPECT_TRUE(page->controller().flow().saved);
}
