// The AI Explorer against a loopback Ollama model and a real project file.

#include "ai/ai_explorer_view.h"
#include "ai_screen_support.h"
#include "app/shell/modal_helper.h"
#include "builder/flow_name_dialog.h"
#include "platform/user_folders.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "support/loopback_http_server.h"
#include "support/temp_app_support.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <atomic>

using namespace kto;
using kto::testing::LoopbackHttpServer;
using test::waitFor;

namespace {

// Fixture that joins a real project file, a loopback server standing in for the model, and a
// visible view. A test sets content, asks a question, and the server returns that text as the
// model's answer, which the view then refuses or runs against the Sales table. The callbacks in
// inputs record what the view hands back, in scripts and reloads.
class AiExplorerViewTest : public test::TempAppSupport {
protected:
    QTemporaryDir projects;
    DuckDbManager manager;
    LoopbackHttpServer server;
    // The server's handler reads this when a request arrives, outside the test's own thread, so a
    // test changes it between questions and not while one is pending.
    std::string content = "<sql>SELECT region, amount FROM Sales ORDER BY amount</sql>";
    std::atomic<int> delayMs{0};
    QString path;
    QStringList scripts;
    // Counts calls of reloadTables. The tests wait for it to reach 1 as the sign that a table was
    // saved.
    int reloads = 0;
    AiExplorerInputs inputs;
    std::unique_ptr<AiExplorerView> view;

    void SetUp() override {
        TempAppSupport::SetUp();
        DuckDbProjectFileService service(manager);
        path = service.createProject(projects.path(), "Sales");
        manager.ensureOpen(path);
        // Ids run from 0 to 299 and amounts from 0 to 448.5, with 150 rows in each region, even
        // ids being North. The 300 rows are more than the preview shows, so a saved preview can be
        // told from a saved result.
        manager.execute("CREATE TABLE Sales AS SELECT i AS id, i * 1.5 AS amount, CASE WHEN i % 2 = 0 THEN 'North' "
                        "ELSE 'South' END AS region FROM range(300) t(i)");
        // The tests start with the project closed, so the view has to open it itself, and they can
        // check that it is closed again afterwards.
        manager.closeProject();
        server.post("/api/chat", [this](const httplib::Request &, httplib::Response &response) {
            // The delay is spent in the server's handler, so the test's event loop stays free to
            // click Cancel meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            response.set_content(Json{{"message", {{"content", content}}}}.dump(), "application/json");
        });
        // The lambda reads path when it is called, so it gives the project created above for as
        // long as the fixture lives.
        inputs.projectPath = [this] { return std::optional<QString>(path); };
        inputs.tableNames = [] { return QStringList{"Sales"}; };
        inputs.scripts = [] { return QList<AiExplorerScriptRef>{}; };
        inputs.settings = [this] {
            AppSettings settings;
            settings.aiEnabled = true;
            settings.aiProvider = AIProvider::ollama;
            settings.ollamaBaseUrl = server.base();
            return settings;
        };
        inputs.saveAsScript = [this](const QString &script) { scripts << script; };
        inputs.reloadTables = [this] { ++reloads; };
        view = std::make_unique<AiExplorerView>(manager, inputs);
        view->resize(1200, 700);
        // Without show(), isVisible() would be false for every child widget, and the checks on
        // buttons, titles and notes would mean nothing.
        view->show();
    }
    void TearDown() override {
        // The view works through manager, so it goes before the project is closed and before the
        // base class tears down its support.
        view.reset();
        manager.closeProject();
        TempAppSupport::TearDown();
    }
    // Returns true once the view is no longer busy, whether the question was answered, refused or
    // failed, and false after 20 seconds. Callers therefore check statusMessage() or the grid for
    // the outcome. It relies on the view being busy by the time click() returns, or the wait would
    // end at once.
    bool ask(const QString &question) {
        view->questionBox()->setPlainText(question);
        view->findChild<QPushButton *>("aiExplorerSubmit")->click();
        return waitFor([&] { return !view->isBusy(); }, 20000);
    }
    // The name goes between double quotes as it stands, so a caller doubles any quote inside it.
    // The project is closed again at the end, so later checks of manager.isOpen() see it closed
    // whatever the view did.
    qint64 countRows(const QString &table) {
        manager.ensureOpen(path);
        const qint64 n = manager.query("SELECT COUNT(*) AS n FROM \"" + table + "\"").value(0).value("n").toLongLong();
        manager.closeProject();
        return n;
    }
};

} // namespace

TEST_F(AiExplorerViewTest, AQuestionShowsItsPreviewAndTheWholeResultIsSavedAsATable) {
    ASSERT_TRUE(ask("Amounts by region"));
    EXPECT_TRUE(view->statusMessage().isEmpty()) << view->statusMessage().toStdString();
    // The query yields 300 rows and the grid stops at 200, while the save below has to write all
    // 300.
    EXPECT_EQ(view->resultGrid()->rowCount(), 200);
    EXPECT_EQ(view->resultGrid()->columnCount(), 2);
    EXPECT_EQ(view->sqlEditor()->toPlainText(), "SELECT region, amount FROM Sales ORDER BY amount");
    const std::string sent = Json::parse(server.requests().back().body)["messages"].back()["content"];
    // rfind with position 0 can match at the start alone, so a result of 0 means the message
    // begins with the tagged question. What follows the blank line is left unchecked.
    EXPECT_EQ(sent.rfind("<user_request>\nAmounts by region\n</user_request>\n\n", 0), 0u);
    EXPECT_FALSE(manager.isOpen()) << "the view closes the project it opened";

    // The handler has to be in place before the click that opens the dialog, as nothing else would
    // fill in the name and accept it.
    test::whenModal<FlowNameDialog>([](FlowNameDialog *d) {
        // The quotes in the name test its escaping: the table is really called Amounts "all",
        // which countRows needs as Amounts ""all"", while the notice shows the name undoubled.
        d->field()->setText("Amounts \"all\"");
        d->findChild<QPushButton *>("acceptButton")->click();
    });
    view->findChild<QPushButton *>("aiExplorerSaveTable")->click();
    ASSERT_TRUE(waitFor([&] { return reloads == 1; }, 20000));
    EXPECT_EQ(countRows("Amounts \"\"all\"\""), 300) << "every row, not the preview's 200";
    EXPECT_TRUE(test::noticesOn(view.get()).contains("Table \"Amounts \"all\"\" created"));

    test::renderScreen(
        [this] {
            auto shown = std::make_unique<AiExplorerView>(manager, inputs);
            shown->resize(1200, 700);
            shown->show();
            shown->questionBox()->setPlainText("Amounts by region");
            // Grouping gives two rows for the picture: 33525 for North and 33750 for South.
            shown->sqlEditor()->setPlainText("SELECT region, SUM(amount) AS total FROM Sales GROUP BY region");
            shown->rerunEditedSql();
            waitFor([&] { return !shown->isBusy(); }, 20000);
            return std::unique_ptr<QWidget>(std::move(shown));
        },
        "ai_explorer");
    // The first view still holds its question and SQL, as the picture was taken from a separate
    // one. The script is expected as soon as click() returns, so there is no wait.
    view->findChild<QPushButton *>("aiExplorerSaveScript")->click();
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_TRUE(scripts[0].contains("-- Created by AI Explorer mode\n"));
    // The question is kept as an SQL comment above the statement. The table name is matched up to
    // its fixed prefix, leaving the rest open.
    EXPECT_TRUE(scripts[0].contains("--   Amounts by region\n--\nCREATE OR REPLACE TABLE \"AI_Created_"));
}

// A table of the user's of the name chosen is replaced only after "Table Already Exists", whose default is
// Cancel: Enter there keeps the user's rows, Replace puts the answer's in.
TEST_F(AiExplorerViewTest, SavingOverATableOfThatNameAsksFirst) {
    manager.ensureOpen(path);
    // Seven rows, so that the count tells the user's table from the answer's 300. The dialog is
    // later given "kept" in lower case, which DuckDB takes as the same table, so the clash has to
    // be found regardless of case.
    manager.execute("CREATE TABLE Kept AS SELECT 'mine' AS who FROM range(7)");
    manager.closeProject();
    ASSERT_TRUE(ask("Amounts by region"));
    QPushButton *save = view->findChild<QPushButton *>("aiExplorerSaveTable");
    // Cancel comes first: it must leave both the seven rows and reloads at 0, so that the second
    // pass has a table to ask about and its wait for reloads == 1 can be met by the replacement
    // alone.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        test::whenModal<FlowNameDialog>([](FlowNameDialog *d) {
            d->field()->setText("kept");
            d->findChild<QPushButton *>("acceptButton")->click();
        });
        QString title, defaultButton;
        bool asked = false;
        test::whenModalNamed<QMessageBox>("kto_replace_table_question", [&](QMessageBox *box) {
            asked = true;
            title = box->windowTitle();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (replace) {
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == "Replace")
                        QTest::mouseClick(button, Qt::LeftButton);
            } else {
                // Return goes to the box itself and not to a chosen button, so it is the default
                // button that answers.
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        QTest::mouseClick(save, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return asked; }, 20000));
        EXPECT_EQ(title, "Table Already Exists");
        EXPECT_EQ(defaultButton, "Cancel");
        // A replacement is signalled by reloads, but a cancelled save signals nothing. The short
        // wait there gives an unwanted write time to show up in the count.
        if (replace)
            ASSERT_TRUE(waitFor([&] { return reloads == 1; }, 20000));
        else
            QTest::qWait(300);
        EXPECT_EQ(countRows("Kept"), replace ? 300 : 7);
    }
    EXPECT_FALSE(manager.isOpen()) << "the view closes the project it opened";
}

// Follows the SQL box through its states: refused, edited, run, failed, and filled with an answer
// that holds no SQL. Each step starts from the text the one before it left.
TEST_F(AiExplorerViewTest, OnlyReadOnlySqlRunsAndEditedSqlIsRunAgain) {
    // The model's writing statement is shown as not run, and is no script to keep.
    for (const char *answer : {"<sql>DELETE FROM Sales</sql>", "<sql>COPY Sales TO 'out.csv'</sql>"}) {
        SCOPED_TRACE(answer);
        content = answer;
        ASSERT_TRUE(ask("Remove everything"));
        EXPECT_EQ(view->statusMessage(), "Only SELECT queries are accepted. The AI returned something else.");
        EXPECT_EQ(view->findChild<QLabel *>("aiExplorerSqlTitle")->text(), "SQL refused, not run");
        EXPECT_EQ(countRows("Sales"), 300);
    }
    // The box shows the latest refused statement, without its tags, so the user can see what was
    // turned down.
    EXPECT_EQ(view->sqlEditor()->toPlainText(), "COPY Sales TO 'out.csv'");

    auto *rerun = view->findChild<QPushButton *>("aiExplorerRerun");
    // Changing the text brings up the rerun button. Once the edit has run, the box matches the
    // result again and the button is hidden.
    view->sqlEditor()->setPlainText("SELECT COUNT(*) AS n FROM Sales");
    EXPECT_TRUE(rerun->isVisible());
    rerun->click();
    ASSERT_TRUE(waitFor([&] { return !view->isBusy(); }, 20000));
    EXPECT_EQ(view->resultGrid()->item(0, 0)->text(), "300");
    EXPECT_EQ(view->findChild<QLabel *>("aiExplorerSqlTitle")->text(), "Edit SQL as run");
    EXPECT_FALSE(rerun->isVisible());

    view->sqlEditor()->setPlainText("SELECT nope FROM Sales");
    rerun->click();
    ASSERT_TRUE(waitFor([&] { return !view->isBusy(); }, 20000));
    EXPECT_TRUE(view->statusMessage().startsWith("Query failed: ")) << view->statusMessage().toStdString();
    // The query runs wrapped in an outer SELECT, and the message quotes that wrapped form, while
    // the editor keeps the user's own text. The check stops at the closing bracket, so anything
    // added after it is not tested.
    EXPECT_TRUE(view->statusMessage().contains("\n\nSQL run: SELECT * FROM (SELECT nope FROM Sales)"));
    EXPECT_EQ(view->sqlEditor()->toPlainText(), "SELECT nope FROM Sales") << "the edit stays for another try";

    // With no sql tags in the answer there is nothing to run, and the whole reply is put in the
    // box.
    content = "Sorry, no idea.";
    ASSERT_TRUE(ask("Something"));
    EXPECT_TRUE(view->statusMessage().startsWith("AI did not return valid SQL."));
    EXPECT_EQ(view->sqlEditor()->toPlainText(), "Sorry, no idea.");
}

TEST_F(AiExplorerViewTest, CancelEndsTheWaitAndALateAnswerIsIgnored) {
    // Long enough that the request is still pending when Cancel is clicked.
    delayMs = 1500;
    view->questionBox()->setPlainText("Slow");
    view->findChild<QPushButton *>("aiExplorerSubmit")->click();
    ASSERT_TRUE(waitFor([&] { return view->findChild<QPushButton *>("aiExplorerCancelWait")->isVisible(); }, 10000));
    view->findChild<QPushButton *>("aiExplorerCancelWait")->click();
    // Checked with no wait: cancelling must free the view at once and not when the server replies.
    EXPECT_FALSE(view->isBusy());
    EXPECT_EQ(view->statusMessage(), "Request cancelled by user.");
    // The condition is never true, so this uses the full 2000 ms, longer than the 1500 ms delay.
    // The late answer has arrived by then, and the message and empty grid must be unchanged.
    waitFor([] { return false; }, 2000);
    EXPECT_EQ(view->statusMessage(), "Request cancelled by user.");
    EXPECT_EQ(view->resultGrid()->rowCount(), 0);
    // Fractions are held between 0.18 and 0.82, so each pane keeps at least 18 percent: 0.9 comes
    // back as 0.82 and 0.1 as 0.18.
    EXPECT_DOUBLE_EQ(AiExplorerView::clampPaneFraction(0.9), 0.82);
    EXPECT_DOUBLE_EQ(AiExplorerView::clampPaneFraction(0.1), 0.18);
}

// The model's query may read files of the project's folder, never the settings and keys beside it, and
// what it may not read is neither shown nor saved.
TEST_F(AiExplorerViewTest, AnAnswerReadsNoFileOutsideTheProject) {
    const QString support = UserFolders::appSupport();
    QDir().mkpath(support);
    // The files really exist with content, so the query would return rows if it ran, and an empty
    // grid shows that it did not.
    for (const QString &name : {QStringLiteral("settings.json"), QStringLiteral("data_protection.key")}) {
        QFile file(support + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret of " + name.toUtf8());
    }
    const QString key = support + "/data_protection.key";
    // One path is a pattern and the other a plain file, in two halves of a UNION, so the refusal
    // has to find and name both. hex() turns the binary content into text to match the first
    // half's column.
    content = ("<sql>SELECT content AS v FROM read_text('" + support +
               "/*.json') UNION ALL SELECT hex(content) FROM read_blob('" + key + "')</sql>")
                  .toStdString();
    ASSERT_TRUE(ask("Show the settings"));
    EXPECT_EQ(view->statusMessage(), "Query refused: The query reads \"" + support +
                                         "/*.json\", outside the project's folder. It also reads \"" + key +
                                         "\", outside the project's folder. The SQL was not run.")
        << "no \"SQL run\" follows what did not run";
    EXPECT_EQ(view->resultGrid()->rowCount(), 0);

    EXPECT_FALSE(view->findChild<QPushButton *>("aiExplorerSaveTable")->isEnabled()) << "nothing to save";
    // The SQL box says that what it shows did not run, and it is no script to keep until the user edits it.
    auto *saveScript = view->findChild<QPushButton *>("aiExplorerSaveScript");
    auto *sqlTitle = view->findChild<QLabel *>("aiExplorerSqlTitle");
    EXPECT_FALSE(saveScript->isEnabled());
    EXPECT_TRUE(sqlTitle->isVisible());
    EXPECT_EQ(sqlTitle->text(), "SQL refused, not run");
    test::renderScreen(
        [this] {
            auto shown = std::make_unique<AiExplorerView>(manager, inputs);
            shown->resize(1200, 700);
            shown->show();
            shown->questionBox()->setPlainText("Show the settings");
            shown->findChild<QPushButton *>("aiExplorerSubmit")->click();
            waitFor([&] { return !shown->isBusy(); }, 20000);
            return std::unique_ptr<QWidget>(std::move(shown));
        },
        "ai_explorer_refused");
    view->sqlEditor()->moveCursor(QTextCursor::End);
    // Typed as key presses at the end of the text, as a user would edit it. That makes the refused
    // statement the user's own, so it may be kept as a script.
    QTest::keyClicks(view->sqlEditor(), " LIMIT 1");
    EXPECT_TRUE(saveScript->isEnabled()) << "the user's own text";

    // Nor through a link of the project's folder, by a pattern that matches it or a ".." after it.
    const QString folder = QFileInfo(path).absolutePath();
    QTemporaryDir elsewhere;
    QDir().mkpath(elsewhere.filePath("dir"));
    QFile secret(elsewhere.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("K9x2Secret");
    secret.close();
    ASSERT_TRUE(QFile::link(support, folder + "/cfg"));
    // Makes link/../secret.txt ambiguous: read as plain text it shortens to secret.txt inside the
    // project's folder, but the file system follows the link to dir first and then goes up to the
    // secret outside.
    ASSERT_TRUE(QFile::link(elsewhere.filePath("dir"), folder + "/link"));
    const QString viaCfg =
        "\", outside the project's folder (\"" + folder + "/cfg\" is a link to \"" + support + "\").";
    // Each refusal is the start of the message after "The query ". The second stops after "/cfg/",
    // leaving open which matching file is named.
    const struct {
        QString sql;
        QString refusal;
    } linked[] = {
        {"SELECT hex(content) AS k FROM read_blob('" + folder + "/c*/data_protection.key')",
         "reads \"" + folder + "/c*/data_protection.key\", which matches \"" + folder + "/cfg/data_protection.key" +
             viaCfg},
        {"SELECT * FROM read_json_objects('" + folder + "/[c]fg/*.json')",
         "reads \"" + folder + "/[c]fg/*.json\", which matches \"" + folder + "/cfg/"},
        {"SELECT content FROM read_text('" + folder + "/link/../secret.txt')",
         "reads \"" + folder + "/link/../secret.txt\", outside the project's folder (\"" + folder +
             "/link\" is a link to \"" + elsewhere.filePath("dir") + "\")."},
    };
    for (const auto &c : linked) {
        SCOPED_TRACE(c.sql.toStdString());
        content = ("<sql>" + c.sql + "</sql>").toStdString();
        ASSERT_TRUE(ask("Show the key"));
        EXPECT_TRUE(view->statusMessage().startsWith("Query refused: The query " + c.refusal))
            << view->statusMessage().toStdString();
        EXPECT_TRUE(view->statusMessage().endsWith(" The SQL was not run.")) << view->statusMessage().toStdString();
        EXPECT_EQ(view->resultGrid()->rowCount(), 0);
        EXPECT_FALSE(view->findChild<QPushButton *>("aiExplorerSaveTable")->isEnabled());
    }

    // A file of the project's folder is the project's to read.
    QFile csv(projects.filePath("rates.csv"));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("rate\n7\n");
    // Closing writes the buffered rows to disk before DuckDB reads the file.
    csv.close();
    content = ("<sql>SELECT rate FROM read_csv('" + csv.fileName() + "')</sql>").toStdString();
    ASSERT_TRUE(ask("Rates"));
    EXPECT_TRUE(view->statusMessage().isEmpty()) << view->statusMessage().toStdString();
    ASSERT_EQ(view->resultGrid()->rowCount(), 1);
    EXPECT_EQ(view->resultGrid()->item(0, 0)->text(), "7");
    // After the run of refusals, an accepted answer has to reset the title and enable the script
    // button again.
    EXPECT_EQ(sqlTitle->text(), "SQL returned");
    EXPECT_TRUE(saveScript->isEnabled());
}

// An answer of several statements runs only its SELECT: the SQL box holds only that statement, which is what
// "Save SQL as SQL script" keeps, and the pane names each statement that was refused and not run.
TEST_F(AiExplorerViewTest, TheStatementsBesideTheOneThatRunsAreNamedAsRefused) {
    const QString folder = QFileInfo(path).absolutePath();
    // The cases put refused statements after the SELECT, on both sides of it, and nowhere. In the
    // second, the expected names leave out the semicolons and the "-- done" comment before DROP.
    const struct {
        std::string answer;
        QStringList notRun;
    } cases[] = {
        {"<sql>SELECT region FROM Sales WHERE id < 3; COPY (SELECT * FROM Sales) TO 'link/x.csv'</sql>",
         {"COPY (SELECT * FROM Sales) TO 'link/x.csv'"}},
        {"<sql>DELETE FROM Sales;\nSELECT region FROM Sales WHERE id < 3;\n-- done\nDROP TABLE Sales;</sql>",
         {"DELETE FROM Sales", "DROP TABLE Sales"}},
        {"<sql>SELECT region FROM Sales WHERE id < 3</sql>", {}},
    };
    auto *note = view->findChild<QLabel *>("aiExplorerNotRunNote");
    ASSERT_NE(note, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        content = c.answer;
        ASSERT_TRUE(ask("Regions"));
        EXPECT_TRUE(view->statusMessage().isEmpty()) << view->statusMessage().toStdString();
        // Ids 0, 1 and 2 pass the filter, so each case gives three rows whatever stands beside the
        // SELECT.
        EXPECT_EQ(view->resultGrid()->rowCount(), 3);
        EXPECT_EQ(view->sqlEditor()->toPlainText(), "SELECT region FROM Sales WHERE id < 3");
        // The note is hidden again when nothing was refused, so the last case also shows that an
        // earlier note does not linger.
        EXPECT_EQ(note->isVisible(), !c.notRun.isEmpty());
        for (const QString &statement : c.notRun)
            EXPECT_TRUE(note->text().contains("\u2022 " + statement)) << note->text().toStdString();
        if (!c.notRun.isEmpty())
            EXPECT_TRUE(note->text().startsWith("Refused, not run: ")) << note->text().toStdString();
        // Had the DELETE or DROP run, this count would be 0 or the query would fail.
        EXPECT_EQ(countRows("Sales"), 300);
    }
    EXPECT_FALSE(QFileInfo::exists(folder + "/link/x.csv"));
    content = cases[1].answer;
    test::renderScreen(
        [this] {
            auto shown = std::make_unique<AiExplorerView>(manager, inputs);
            shown->resize(1200, 700);
            shown->show();
            shown->questionBox()->setPlainText("Regions");
            shown->findChild<QPushButton *>("aiExplorerSubmit")->click();
            waitFor([&] { return !shown->isBusy(); }, 20000);
            return std::unique_ptr<QWidget>(std::move(shown));
        },
        "ai_explorer_not_run");

    // The loop ended on the answer with nothing refused, so the one with the COPY is asked again
    // before saving.
    content = cases[0].answer;
    ASSERT_TRUE(ask("Regions"));
    // Emptied first, so that the wait below is met by this click's script.
    scripts.clear();
    view->findChild<QPushButton *>("aiExplorerSaveScript")->click();
    ASSERT_TRUE(waitFor([&] { return !scripts.isEmpty(); }));
    EXPECT_TRUE(scripts.first().contains("SELECT region FROM Sales WHERE id < 3"));
    EXPECT_FALSE(scripts.first().contains("COPY")) << scripts.first().toStdString();
}
