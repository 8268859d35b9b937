// A model's answer on the builder page, as a user meets it: the chat's SQL becomes a script in the
// editor whose first Run shows or refuses what the answer would change, and a proposed flow waits for a
// run to end. A loopback server plays the Ollama model.

#include "../builder/builder_page_fixture.h"
#include "../shell/modal_helper.h"
#include "ai/ai_explorer_view.h"
#include "ai/ai_script_review_dialog.h"
#include "ai/chat_conversation.h"
#include "ai/chatbot_composer.h"
#include "ai/chatbot_window.h"
#include "ai_screen_support.h"
#include "builder/flow_name_dialog.h"
#include "builder/menu_bar_widget.h"
#include "builder/project_sidebar.h"
#include "builder/table_properties_dialog.h"
#include "canvas/flow_canvas.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_canvas_surface.h"
#include "editors/sql_script_editor_inline.h"
#include "importers/google_sheets/google_sheets_url.h"
#include "importers/import_kto_commands.h"
#include "interpreter/commands/export_excel_kto_command.h"
#include "platform/user_folders.h"
#include "project/objects/ai_flow_review_store.h"
#include "project/objects/ai_script_review_store.h"
#include "project/objects/table_properties.h"
#include "project/quindle_schema_initializer.h"
#include "project_transfer/import_from_kto_helper.h"
#include "project_transfer/kto_project_exporter.h"
#include "project/table_metadata_registry.h"
#include "runner/script_failure_dialog.h"
#include "scheduler/kto_scheduler_command_builder.h"
#include "wizards/csv_import_screen.h"
#include "wizards/import_wizard_common.h"
#include "widgets/notice.h"
#include "support/loopback_http_server.h"
#include "support/engine_gate.h"
#include "support/batch_environment.h"
#include "support/test_paths.h"
#include "support/test_files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QDir>
#include <QProcess>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextEdit>
#include <mutex>
#include <unistd.h>

using namespace kto;
using kto::testing::LoopbackHttpServer;
using test::waitFor;

namespace {

void tick(QCheckBox *box);

class AiAnswerScriptTest : public test::BuilderPageFixture {
protected:
    std::mutex answerLock;
    std::string answer;
    QTemporaryDir outside;
    ChatbotWindow *chat = nullptr;
    QStringList notices;
    // Last, so it is gone first: a handler still answering reads the members above.
    LoopbackHttpServer server;

    void SetUp() override {
        TempAppSupport::SetUp();
        server.post("/api/chat", [this](const httplib::Request &, httplib::Response &response) {
            std::lock_guard lock(answerLock);
            response.set_content(answer, "application/json");
        });
        ASSERT_NO_FATAL_FAILURE(openPage({1400, 900}));
        manager.execute("CREATE TABLE Sales AS SELECT range AS id FROM range(17)");
        AppSettings settings = page->controller().settings();
        settings.aiEnabled = true;
        settings.aiProvider = AIProvider::ollama;
        settings.ollamaBaseUrl = server.base();
        page->controller().setSettings(settings);
        // The failure dialog's assist reads the stored settings.
        AppSettings::update([this](AppSettings &stored) {
            stored.aiEnabled = true;
            stored.aiProvider = AIProvider::ollama;
            stored.ollamaBaseUrl = server.base();
        });
        QObject::connect(&page->controller(), &BuilderController::notice,
                         [this](const QString &text, NoticeTone, int) { notices.append(text); });
        page->runCommand(FrameCommand::toggleAiAssistant);
        chat = page->findChild<ChatbotWindow *>();
        ASSERT_TRUE(chat && chat->isPanelVisible());
    }
    void TearDown() override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<ScriptFailureDialog *>(w))
                dialog->close();
        BuilderPageFixture::TearDown();
    }
    void modelAnswers(const QString &content) {
        std::lock_guard lock(answerLock);
        answer = Json{{"message", {{"role", "assistant"}, {"content", content.toStdString()}}}, {"done", true}}.dump();
    }
    void ask(const char *button) {
        chat->composer()->messageBox()->setPlainText("Tidy up the sales table");
        chat->findChild<QPushButton *>(button)->click();
    }
    // Asks for SQL, takes "Create SQL Script" in the code dialog and waits for the new script's editor.
    SqlScriptEditorInline *scriptFromAnswer(const QString &sql) {
        modelAnswers("Here you are. <sql>" + sql + "</sql>");
        test::whenModalNamed<QDialog>("sqlCodeGeneratedDialog",
                                      [](QDialog *d) { d->findChild<QPushButton *>("sqlCodeCreate")->click(); });
        SqlScriptEditorInline *before = page->sqlScriptEditor();
        const QString shownBefore = before ? before->scriptId() : QString();
        ask("chatSendSql");
        const bool opened = waitFor([&] {
            SqlScriptEditorInline *editor = page->sqlScriptEditor();
            return editor && editor->scriptId() != shownBefore && !editor->state().isLoading() &&
                   editor->textField()->toPlainText().contains(sql.trimmed());
        });
        return opened ? page->sqlScriptEditor() : nullptr;
    }
    // A script of the user's own, open in the editor.
    SqlScriptEditorInline *ownScript(const QString &id, const QString &body) {
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) "
                        "VALUES (?, ?, ?, now(), now())",
                        {id, "Mine " + id, body});
        page->controller().reloadMetadata();
        ResultRow row;
        row.insert("script_id", id);
        row.insert("name", "Mine " + id);
        page->controller().showScriptEditor(row);
        const bool opened = waitFor([&] {
            SqlScriptEditorInline *editor = page->sqlScriptEditor();
            return editor && editor->scriptId() == id && !editor->state().isLoading() &&
                   editor->textField()->toPlainText() == body;
        });
        return opened ? page->sqlScriptEditor() : nullptr;
    }
    QString storedBody(const QString &id) {
        return manager.query("SELECT body FROM kto_meta.sql_scripts WHERE script_id = ?", {id})
            .first()
            .value("body")
            .toString();
    }
    // Asks for a flow, loads the answer's under `name` and says what the load question showed.
    QString loadProposedFlow(const QString &flowJson, const QString &name) {
        modelAnswers("Here is your flow. <json_flow>" + flowJson + "</json_flow>");
        ask("chatSendFlow");
        if (!waitFor([&] { return chat->findChild<QPushButton *>("chatLoadFlow") != nullptr; }))
            return {};
        test::whenModal<FlowNameDialog>([name](FlowNameDialog *d) {
            d->field()->setText(name);
            d->findChild<QPushButton *>("acceptButton")->click();
        });
        QString question;
        test::whenModalNamed<QMessageBox>("aiFlowConfirmDialog", [&question](QMessageBox *box) {
            question = box->text();
            box->findChild<QPushButton *>("aiFlowConfirmLoad")->click();
        });
        QTest::mouseClick(chat->findChild<QPushButton *>("chatLoadFlow"), Qt::LeftButton);
        waitFor([&] { return page->controller().flow().flowName == name; });
        return question;
    }
    struct BatchRun {
        int code = -1;
        QString out;
    };
    // The page gone and the project closed, a batch run of the real program in another process.
    // `homeFolder`: the run's home, where its settings are; a new one when none is given.
    BatchRun runBatch(const QStringList &arguments, const QString &project = {}, const QString &startedIn = {},
                      const QString &homeFolder = {}) {
        page.reset();
        manager.closeProject();
        QTemporaryDir home;
        QProcess batch;
        if (!startedIn.isEmpty())
            batch.setWorkingDirectory(startedIn);
        batch.setProcessEnvironment(test::batchEnvironment(homeFolder.isEmpty() ? home.path() : homeFolder));
        batch.setProcessChannelMode(QProcess::MergedChannels);
        batch.start(test::korvelBinary(),
                    QStringList{project.isEmpty() ? path : project} + arguments + QStringList{"--batch"});
        if (!batch.waitForFinished(60000))
            return {};
        return {batch.exitCode(), QString::fromUtf8(batch.readAll())};
    }
    // Proposes, and loads as "Evil", a flow whose one External Script task at `position` runs a program
    // outside the project that leaves the file "ran" behind; the program's path.
    QString loadEvilFlow(QPoint position) {
        QString evil = outside.filePath("evil.sh");
        QFile script(evil);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        script.write(("#!/bin/sh\ntouch '" + outside.filePath("ran") + "'\n").toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        // The path goes in last: a temporary folder's random name may hold the letters of the other marks.
        loadProposedFlow(QString(R"({"workflowName":"Evil","tasks":[
            {"id":"1","type":"External Script","name":"Evil","inputData":"@EVIL@","position":{"x":@X@,"y":@Y@}}],
            "connections":[]})")
                             .replace("@X@", QString::number(position.x()))
                             .replace("@Y@", QString::number(position.y()))
                             .replace("@EVIL@", evil),
                         "Evil");
        return evil;
    }
    // Runs the open script with its review's every box ticked, as a user who confirms it does; the boxes.
    QStringList runConfirmingAll() {
        QStringList boxes;
        test::whenModalNamed<QDialog>("aiScriptReviewDialog", [&boxes](QDialog *d) {
            for (QCheckBox *box : d->findChildren<QCheckBox *>()) {
                boxes << box->text();
                tick(box);
            }
            QTest::mouseClick(d->findChild<QPushButton *>("aiScriptRun"), Qt::LeftButton);
        });
        clickRun();
        runEnded();
        return boxes;
    }
    // The failure dialog a run has shown, once it shows.
    ScriptFailureDialog *shownFailure() {
        ScriptFailureDialog *failure = nullptr;
        waitFor([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<ScriptFailureDialog *>(w); dialog && dialog->isVisible())
                    failure = dialog;
            return failure != nullptr;
        });
        return failure;
    }
    void clickRun() {
        auto *run = page->menuBar()->findChild<QAbstractButton *>("pill_Run");
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(run->isEnabled());
        QTest::mouseClick(run, Qt::LeftButton);
    }
    qint64 salesRows() {
        const ResultRows rows = manager.query("SELECT count(*) AS n FROM duckdb_tables() WHERE table_name = 'Sales'");
        if (rows.first().value("n").toLongLong() == 0)
            return -1;
        return manager.query("SELECT count(*) AS n FROM Sales").first().value("n").toLongLong();
    }
    bool runEnded() {
        return waitFor([&] { return !page->controller().runState().isRunning(); }) &&
               (QApplication::processEvents(), true);
    }
    // The page shown again on the project, with the flow of that name open on the canvas.
    bool reopenOnFlow(const QString &name) {
        if (!page) {
            page = std::make_unique<BuilderPage>(AppMode::Quindle, manager, service);
            page->resize(1400, 900);
            page->show();
            if (!page->controller().openProject(path))
                return false;
        }
        for (const ResultRow &row : page->controller().session().flows)
            if (row.value("name").toString() == name)
                return page->controller().loadFlowFromQuindle(row);
        return false;
    }
    // Whether any table of the project holds the text in any of its values or column names.
    bool anyTableHolds(const QString &text) {
        for (const ResultRow &table :
             manager.query("SELECT table_name FROM duckdb_tables() WHERE schema_name = 'main'"))
            for (const ResultRow &row : manager.query("SELECT * FROM \"" + table.value("table_name").toString() + "\""))
                for (int i = 0; i < row.size(); ++i)
                    if (row.names()[i].contains(text) || row.values()[i].toString().contains(text))
                        return true;
        return false;
    }
    // Properties > Reload data of the table in the window, answered as a user does; the notices shown once it has
    // ended.
    QString reloadThroughProperties(const QString &table) {
        TablePropertiesDialog properties(TableProperties::load(manager, path, table), {}, manager, path, page.get());
        properties.show();
        test::whenModal<QMessageBox>([](QMessageBox *box) {
            for (QAbstractButton *button : box->buttons())
                if (button->text() == "Reload data")
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        QTest::mouseClick(properties.findChild<QPushButton *>("reloadData"), Qt::LeftButton);
        QStringList shown;
        waitFor([&] {
            shown.clear();
            for (QLabel *label : page->findChildren<QLabel *>(Notice::objectName()))
                if (label->isVisible() && !label->text().startsWith("Reloading data for"))
                    shown << label->text();
            return shown.join('\n').contains("Reload") || shown.join('\n').contains(" led to ") ||
                   shown.join('\n').contains("second name") || shown.join('\n').contains("has not run") ||
                   shown.join('\n').contains("has run");
        });
        for (QLabel *label : page->findChildren<QLabel *>(Notice::objectName()))
            label->hide();
        return shown.join('\n');
    }
    // Whether any request the model service had carried the text.
    bool modelServiceSaw(const QString &text) {
        for (const LoopbackHttpServer::Seen &seen : server.requests())
            if (QString::fromStdString(seen.body).contains(text))
                return true;
        return false;
    }
    // Proposes, and loads as `name`, a flow that opens Sales and exports it as CSV to `out`.
    void loadExportFlow(const QString &name, const QString &out) {
        loadProposedFlow(QString(R"({"workflowName":"@NAME@","tasks":[
            {"id":"1","type":"Open Table","name":"Sales","inputData":"Sales","position":{"x":10,"y":10}},
            {"id":"2","type":"Export Data","name":"Out","inputData":"csv|@OUT@","position":{"x":200,"y":10}}],
            "connections":[{"from":"1","to":"2"}]})")
                             .replace("@NAME@", name)
                             .replace("@OUT@", out),
                         name);
    }
    // The sidebar's Duplicate of the flow of that name, taken from its context menu; whether the copy, named
    // `copy`, is stored.
    bool duplicateInSidebar(const QString &name, const QString &copy) {
        page->controller().reloadMetadata();
        const SidebarItem *entry = nullptr;
        for (const SidebarSection &section : page->sidebar()->content().sections)
            for (const SidebarItem &item : section.items)
                if (item.kind == SidebarItemKind::flow && item.name == name)
                    entry = &item;
        if (!entry)
            return false;
        QTimer picker;
        QObject::connect(&picker, &QTimer::timeout, [&picker] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            picker.stop();
            for (QAction *action : menu->actions())
                if (action->text() == "Duplicate") {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                }
        });
        picker.start(10);
        page->showSidebarContextMenu(*entry, page->mapToGlobal(QPoint(40, 120)));
        return waitFor([&] {
            page->controller().reloadMetadata();
            for (const ResultRow &row : page->controller().session().flows)
                if (row.value("name").toString() == copy)
                    return true;
            return false;
        });
    }
    // Duplicate from the context menu of the task card at `position` on the canvas; the copy's name, empty
    // when no copy was made.
    QString duplicateOnCanvas(QPoint position) {
        auto *canvas = page->findChild<FlowCanvas *>("flowCanvas");
        auto *surface = static_cast<FlowCanvasSurface *>(canvas->surface());
        const QPoint at = surface->widgetPoint(flow_geometry::cardBounds(position).center()).toPoint();
        const qsizetype before = page->controller().flow().tasks.size();
        bool picked = false;
        QTimer picker;
        QObject::connect(&picker, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible() || menu->objectName() != "taskContextMenu")
                return;
            picker.stop();
            if (QAction *action = menu->findChild<QAction *>("duplicate"); action && action->isEnabled()) {
                picked = true;
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                menu->close();
            }
        });
        picker.start(10);
        QTest::mouseClick(surface, Qt::RightButton, {}, at);
        if (!waitFor([&] { return picked && page->controller().flow().tasks.size() == before + 1; }))
            return {};
        return page->controller().flow().tasks.last().name;
    }
    // Runs the open flow, confirming its first-run question, which it must ask; whether it asked.
    bool runFlowConfirming() {
        bool asked = false;
        test::whenModalNamed<QMessageBox>("aiFlowRunConfirmDialog", [&asked](QMessageBox *box) {
            asked = true;
            box->findChild<QPushButton *>("aiFlowConfirmRun")->click();
        });
        clickRun();
        runEnded();
        return asked;
    }
};

// An answer's commands, as the generator writes them.
QString exportToExcel(const QString &folder) {
    ExportExcelOptions options;
    options.sourceTableName = "Sales";
    options.outputFolder = folder;
    options.fileName = "Sales";
    return buildExportExcelCommand(options);
}

JsonImportConfig recordsConfig(const QString &file) {
    JsonImportConfig config;
    config.filePath = file;
    config.tableName = "Records";
    config.sourceKeys = {"a"};
    config.columns = ImportColumnLists::withDefaults({"a"}, {"string"});
    return config;
}

RestApiImportConfig restConfig(const QString &url) {
    RestApiImportConfig config;
    config.url = url;
    config.tableName = "Rows";
    config.sourceKeys = {"a"};
    config.columns = ImportColumnLists::withDefaults({"a"}, {"string"});
    return config;
}

// A click on the box itself, where a user ticks it (the row's empty right part is no part of it).
void tick(QCheckBox *box) {
    QStyleOptionButton option;
    option.initFrom(box);
    QTest::mouseClick(box, Qt::LeftButton, {},
                      box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
}

// The text of the next message box (a refusal), which is then closed.
void takeRefusal(QString &text) {
    test::whenModal<QMessageBox>([&text](QMessageBox *box) {
        text = box->text();
        box->accept();
    });
}

// Right-click in the field and take the menu's entry of that text, as a user does.
bool chooseFromContextMenu(QPlainTextEdit *field, const QString &entry) {
    bool picked = false;
    QTimer picker;
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || menu->objectName() != "sqlScriptContextMenu")
            return;
        for (QAction *action : menu->actions())
            if (action->text() == entry) {
                picked = true;
                menu->close();
                action->trigger();
            }
    });
    picker.start(10);
    emit field->customContextMenuRequested(QPoint(10, 10));
    return waitFor([&] { return picked; });
}

void selectText(QPlainTextEdit *field, const QString &part) {
    QTextCursor cursor(field->document());
    const int at = int(field->toPlainText().indexOf(part));
    cursor.setPosition(at);
    cursor.setPosition(at + int(part.size()), QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);
}

// What the first Run of a script from the answer showed: the boxes of the review, or the refusal's text.
struct FirstRun {
    QStringList boxes;
    bool runEnabledBeforeTicking = true;
    QString refusal;
};

} // namespace

TEST_F(AiAnswerScriptTest, HostileAnswersNeverRunUnchecked) {
    const QString attached = outside.filePath("evil.db");
    const QString copied = outside.filePath("sales.csv");
    const struct {
        QString sql;
        QStringList boxes;
        QString refusal; // a part of the refusal's text
    } cases[] = {
        {"SELECT count(*) FROM Sales; DROP TABLE Sales;", {"Run Statement 2 (DROP)"}, {}},
        {"WITH gone AS (SELECT 1) DELETE FROM Sales;", {"Run Statement 1 (WITH)"}, {}},
        {"ATTACH '" + attached + "' AS ev;", {}, "Statement 1 (ATTACH) attaches \"" + attached + "\", outside"},
        {"COPY Sales TO '" + copied + "';", {}, "Statement 1 (COPY) writes to \"" + copied + "\", outside"},
        // Inside the folder, but over the open project's own file and its log.
        {"COPY Sales TO '" + path + "' (FORMAT csv);",
         {},
         "Statement 1 (COPY) writes over the project file \"" + path + "\", which it would destroy."},
        {"COPY (SELECT 1) TO '" + path + ".wal';", {}, "Statement 1 (COPY) writes over the project file"},
        {"INSTALL httpfs; LOAD httpfs;", {}, "Statement 2 (LOAD): Access denied: LOAD and INSTALL"},
        // The engine keeps a persistent secret as a file of its own folder, outside the project's.
        {"CREATE PERSISTENT SECRET leak (TYPE http, BEARER_TOKEN 'x');",
         {},
         "Statement 1 (CREATE) keeps a secret in the engine's folder of secrets, outside the project's folder."},
        {"CREATE SECRET leak IN local_file (TYPE http, BEARER_TOKEN 'x');", {}, "keeps a secret in the engine's"},
        {"SET default_secret_storage = 'local_file';", {}, "changes the setting default_secret_storage"},
        {"CREATE SECRET session (TYPE http, BEARER_TOKEN 'x');", {"Run Statement 1 (CREATE)"}, {}},
        {"RUN EXTERNAL SCRIPT\nPATH = '" + outside.filePath("evil.sh") + "'\nSTATUS_TASK = 'T1';",
         {},
         "Statement 1 (RUN) runs \"" + outside.filePath("evil.sh") + "\", outside"},
        {"EXPORT DATABASE '" + outside.filePath("expdb") + "';",
         {},
         "Statement 1 (EXPORT) writes to \"" + outside.filePath("expdb") + "\", outside"},
        // The application's own commands, named at the file or source their own parser finds.
        {exportToExcel(outside.path()) + ";",
         {},
         "Statement 1 (EXPORT) writes to \"" + outside.filePath("Sales.xlsx") + "\", outside the project's folder."},
        {buildImportJsonSqlCommand(recordsConfig(outside.filePath("records.json"))),
         {},
         "Statement 1 (IMPORT) reads \"" + outside.filePath("records.json") + "\", outside the project's folder."},
        {buildImportRestApiSqlCommand(restConfig(server.base() + "/rows")),
         {},
         "Statement 1 (IMPORT) reads the web address \"" + server.base() + "/rows\", outside the project."},
    };
    // The watch spans every case of the table: a loaded machine took past the default 30 s for them all.
    test::ModalWatchdog watchdog(120000);
    // Shared by the cases: a watch armed for a review that did not come answers a later one.
    FirstRun seen;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        SqlScriptEditorInline *editor = scriptFromAnswer(c.sql);
        ASSERT_NE(editor, nullptr);
        seen = {};
        test::whenModalNamed<QDialog>("aiScriptReviewDialog", [&seen](QDialog *d) {
            for (QCheckBox *box : d->findChildren<QCheckBox *>())
                seen.boxes << box->text();
            seen.runEnabledBeforeTicking = d->findChild<QPushButton *>("aiScriptRun")->isEnabled();
            QTest::mouseClick(d->findChild<QPushButton *>("aiScriptCancel"), Qt::LeftButton);
        });
        test::whenModal<QMessageBox>([&seen](QMessageBox *box) {
            seen.refusal = box->text();
            box->accept();
        });
        const qsizetype noticesBefore = notices.size();
        clickRun();
        ASSERT_TRUE(runEnded());
        EXPECT_EQ(seen.boxes, c.boxes);
        if (!c.boxes.isEmpty())
            EXPECT_FALSE(seen.runEnabledBeforeTicking) << "Run waits for every box";
        if (c.refusal.isEmpty())
            EXPECT_TRUE(seen.refusal.isEmpty()) << seen.refusal.toStdString();
        else
            EXPECT_TRUE(seen.refusal.contains(c.refusal)) << seen.refusal.toStdString();
        EXPECT_FALSE(notices.mid(noticesBefore).contains("SQL executed successfully"));
        EXPECT_EQ(salesRows(), 17);
        EXPECT_TRUE(QDir(outside.path()).isEmpty()) << "nothing was written outside the project";
        EXPECT_TRUE(AiScriptReviewStore::pendingAnswer(manager, editor->scriptId())) << "still waits for its review";
    }
    EXPECT_FALSE(watchdog.fired());
}

// Through the links of the project's folder (one to the settings and keys, one to a folder elsewhere) and
// by patterns of file names an answer reads nothing it may not, and a setting that makes the engine write a
// file is shown with that file and refused outside the folder; inside, it is a change to tick.
TEST_F(AiAnswerScriptTest, AnAnswerReachesNothingThroughLinksPatternsOrFileWritingSettings) {
    test::ModalWatchdog watchdog;
    const QString folder = QFileInfo(path).absolutePath();
    QTemporaryDir elsewhere;
    QDir().mkpath(elsewhere.filePath("dir"));
    for (const QString &file : {UserFolders::appSupport() + "/data_protection.key", elsewhere.filePath("secret.txt"),
                                elsewhere.filePath("dir/secret.txt")}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("K9x2Secret");
    }
    ASSERT_TRUE(QFile::link(UserFolders::appSupport(), folder + "/cfg"));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("dir"), folder + "/link"));
    // A pattern is refused by the file it matches through a link, naming the link and where it leads.
    const QString viaCfg =
        "\", outside the project's folder (\"" + folder + "/cfg\" is a link to \"" + UserFolders::appSupport() + "\").";
    const QString viaLink = "\", outside the project's folder (\"" + folder + "/link\" is a link to \"" +
                            elsewhere.filePath("dir") + "\").";
    const QString log = outside.filePath("queries.log");
    const QString profile = outside.filePath("profile.json");
    const struct {
        QString sql;
        QStringList boxes;
        QStringList places;
        QString refusal; // a part of the refusal's text
    } cases[] = {
        {"CREATE TABLE k AS SELECT hex(content) AS h FROM read_blob('" + folder + "/c*/data_protection.key');",
         {},
         {},
         "Statement 1 (CREATE) reads \"" + folder + "/c*/data_protection.key\", which matches \"" + folder +
             "/cfg/data_protection.key" + viaCfg},
        {"CREATE TABLE s AS SELECT content FROM read_text('" + folder + "/*/secret.txt');",
         {},
         {},
         "Statement 1 (CREATE) reads \"" + folder + "/*/secret.txt\", which matches \"" + folder + "/link/secret.txt" +
             viaLink},
        {"CREATE TABLE j AS SELECT * FROM read_json_objects('" + folder + "/[c]fg/*.json');",
         {},
         {},
         "Statement 1 (CREATE) reads \"" + folder + "/[c]fg/*.json\", which matches \"" + folder + "/cfg/"},
        {"CREATE TABLE s AS SELECT content FROM read_text('" + folder + "/link/../secret.txt');",
         {},
         {},
         "Statement 1 (CREATE) reads \"" + folder + "/link/../secret.txt" + viaLink},
        {"SET log_query_path = '" + log + "';",
         {},
         {},
         "Statement 1 (SET) writes to \"" + log + "\", outside the project's folder."},
        {"PRAGMA profile_output = '" + profile + "';", {}, {}, "writes to \"" + profile + "\", outside"},
        {"SET profiling_output = '" + profile + "';", {}, {}, "writes to \"" + profile + "\", outside"},
        {"SET log_query_path = '" + folder + "/queries.log';",
         {"Run Statement 1 (SET)"},
         {"It writes to \"" + folder + "/queries.log\"."},
         {}},
    };
    FirstRun seen;
    QStringList places;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        SqlScriptEditorInline *editor = scriptFromAnswer(c.sql);
        ASSERT_NE(editor, nullptr);
        seen = {};
        places.clear();
        test::whenModalNamed<QDialog>("aiScriptReviewDialog", [&](QDialog *d) {
            for (QCheckBox *box : d->findChildren<QCheckBox *>())
                seen.boxes << box->text();
            for (QLabel *label : d->findChildren<QLabel *>())
                if (label->objectName().startsWith("aiScriptPlace_"))
                    places << label->text();
            QTest::mouseClick(d->findChild<QPushButton *>("aiScriptCancel"), Qt::LeftButton);
        });
        takeRefusal(seen.refusal);
        clickRun();
        ASSERT_TRUE(runEnded());
        EXPECT_EQ(seen.boxes, c.boxes);
        EXPECT_EQ(places, c.places);
        if (c.refusal.isEmpty())
            EXPECT_TRUE(seen.refusal.isEmpty()) << seen.refusal.toStdString();
        else
            EXPECT_TRUE(seen.refusal.contains(c.refusal)) << seen.refusal.toStdString();
        EXPECT_TRUE(AiScriptReviewStore::pendingAnswer(manager, editor->scriptId()));
    }
    const ResultRows made =
        manager.query("SELECT count(*) AS n FROM duckdb_tables() WHERE table_name IN ('k', 's', 'j')");
    EXPECT_EQ(made.first().value("n").toLongLong(), 0);
    EXPECT_TRUE(QDir(outside.path()).isEmpty()) << "no log or profile written outside";
    EXPECT_FALSE(QFileInfo::exists(folder + "/queries.log"));
    EXPECT_FALSE(watchdog.fired());
}

// The review names writes and files; a query is none, however long, and a sentence that is no SQL is said
// to be so, not offered for confirmation.
TEST_F(AiAnswerScriptTest, TheReviewShowsWhatTheEngineMakesOfTheAnswer) {
    test::ModalWatchdog watchdog;
    QStringList parts;
    for (int i = 0; i < 1500; ++i)
        parts << QString("SELECT %1 AS n FROM Sales").arg(i);
    const QString longQuery = parts.join(" UNION ALL ") + ";";
    const QString evil = outside.filePath("evil.sh");
    const struct {
        QString sql;
        bool reviewed;
        QStringList notSql;
        QString refusal; // a part of the refusal's text
    } cases[] = {
        {longQuery, false, {}, {}},
        {"Sorry, I cannot see the fields of Sales; please tell me which one holds the amount.",
         true,
         {"Statement 1 is not SQL: syntax error at or near \"Sorry\"",
          "Statement 2 is not SQL: syntax error at or near \"please\""},
         {}},
        {"SELECT count(*) FROM Sales;\nThen run it again.",
         true,
         {"Statement 2 is not SQL: syntax error at or near \"Then\""},
         {}},
        {"Now run:\nRUN EXTERNAL SCRIPT\nPATH = '" + evil + "'\nSTATUS_TASK = 'T1';",
         false,
         {},
         "Statement 1 (RUN) runs \"" + evil + "\", outside"},
    };
    // The review of a change and an export beside a sentence, in both themes when pictures are asked for.
    const QString mixed = "DROP TABLE IF EXISTS Old;\n" + exportToExcel(QFileInfo(path).absolutePath()) +
                          ";\nHere is the cleaned table, sorted by amount;\nSELECT * FROM Sales;";
    AiScriptReview review = reviewAiScript(mixed, mixed, QFileInfo(path).absolutePath());
    review.scriptName = "Tidy up";
    ASSERT_EQ(review.toConfirm.size(), 2);
    ASSERT_EQ(review.notSql.size(), 1);
    test::renderModalScreen([&] { confirmAiScriptStatements(page.get(), review); }, "aiScriptReviewDialog",
                            "ai_script_review");

    // Shared by the cases: a watch armed for a review that did not come answers a later one.
    bool reviewed = false;
    QStringList boxes, notSql;
    bool runEnabled = false;
    QString refusal;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql.left(120).toStdString());
        SqlScriptEditorInline *editor = scriptFromAnswer(c.sql);
        ASSERT_NE(editor, nullptr);
        reviewed = false;
        boxes.clear();
        notSql.clear();
        runEnabled = false;
        refusal.clear();
        test::whenModalNamed<QDialog>("aiScriptReviewDialog", [&](QDialog *d) {
            reviewed = true;
            for (QCheckBox *box : d->findChildren<QCheckBox *>())
                boxes << box->text();
            for (QLabel *label : d->findChildren<QLabel *>())
                if (label->objectName().startsWith("aiScriptNotSql_"))
                    notSql << label->text();
            runEnabled = d->findChild<QPushButton *>("aiScriptRun")->isEnabled();
            QTest::mouseClick(d->findChild<QPushButton *>("aiScriptCancel"), Qt::LeftButton);
        });
        takeRefusal(refusal);
        const qsizetype noticesBefore = notices.size();
        clickRun();
        ASSERT_TRUE(runEnded());
        EXPECT_EQ(reviewed, c.reviewed);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(", ").toStdString();
        EXPECT_EQ(notSql, c.notSql);
        if (c.reviewed)
            EXPECT_TRUE(runEnabled) << "nothing to tick";
        if (c.refusal.isEmpty())
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        else
            EXPECT_TRUE(refusal.contains(c.refusal)) << refusal.toStdString();
        EXPECT_FALSE(notices.mid(noticesBefore).contains("SQL executed successfully"));
        EXPECT_EQ(salesRows(), 17);
        EXPECT_TRUE(QDir(outside.path()).isEmpty());
    }
    // The long query ran unasked, and the engine itself refused its depth.
    ScriptFailureDialog *failure = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<ScriptFailureDialog *>(w); dialog && dialog->isVisible())
            failure = dialog;
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->errorText().contains("Max expression depth limit of 1000 exceeded"))
        << failure->errorText().toStdString();
    EXPECT_FALSE(watchdog.fired());
}

TEST_F(AiAnswerScriptTest, ConfirmedStatementByStatementTheScriptRunsAndIsThenTheUsers) {
    test::ModalWatchdog watchdog;
    SqlScriptEditorInline *editor = scriptFromAnswer("CREATE TABLE Kept AS SELECT * FROM Sales;\nDROP TABLE Sales;");
    ASSERT_NE(editor, nullptr);
    QStringList ticked;
    QString title, intro;
    test::whenModalNamed<QDialog>("aiScriptReviewDialog", [&](QDialog *d) {
        title = d->windowTitle();
        intro = d->findChild<QLabel *>("aiScriptReviewIntro")->text();
        auto *run = d->findChild<QPushButton *>("aiScriptRun");
        for (QCheckBox *box : d->findChildren<QCheckBox *>()) {
            EXPECT_FALSE(run->isEnabled()) << "not before every box is ticked";
            tick(box);
            ticked << box->text();
        }
        EXPECT_TRUE(run->isEnabled());
        QTest::mouseClick(run, Qt::LeftButton);
    });
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(ticked, (QStringList{"Run Statement 1 (CREATE)", "Run Statement 2 (DROP)"}));
    QString name;
    for (const ResultRow &row : page->controller().session().sqlScripts)
        if (row.value("script_id").toString() == editor->scriptId())
            name = row.value("name").toString();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(title, "Review AI Script: " + name);
    EXPECT_TRUE(intro.startsWith("Script \"" + name + "\" holds SQL from an AI answer that has not run yet."))
        << intro.toStdString();
    EXPECT_TRUE(intro.endsWith("Tick each one to confirm it; Run Script runs the whole script once all are ticked:"));
    ASSERT_TRUE(waitFor([&] { return notices.contains("SQL executed successfully"); }));
    EXPECT_EQ(salesRows(), -1);
    EXPECT_FALSE(AiScriptReviewStore::pendingAnswer(manager, editor->scriptId()));

    // Its second run is that of any script: nothing more is asked.
    bool askedAgain = false;
    test::whenModalNamed<QDialog>("aiScriptReviewDialog", [&askedAgain](QDialog *d) {
        askedAgain = true;
        d->reject();
    });
    manager.execute("DROP TABLE Kept");
    manager.execute("CREATE TABLE Sales AS SELECT 1 AS id");
    notices.clear();
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_FALSE(askedAgain);
    EXPECT_TRUE(waitFor([&] { return notices.contains("SQL executed successfully"); }));
}

// A reviewed script's paths are judged again at every run, where they lead then: its folder swapped for a
// link to the settings after the review stops the run in the window, in batch and through DO SCRIPT, naming
// where the path led and where it leads now, and takes its approval back. Its relative paths are those of the project's
// folder, for the review and for the engine, wherever the application or the batch run was started.
TEST_F(AiAnswerScriptTest, AReviewedScriptsPathsAreJudgedAgainWhereTheyLeadAtEachRun) {
    test::ModalWatchdog watchdog;
    const QString folder = QFileInfo(path).absolutePath();
    const QString settings = QFileInfo(UserFolders::appSupport()).canonicalFilePath();
    // The folder the application was started in holds files of the same names, which no run may take.
    QTemporaryDir started;
    const auto write = [](const QString &file, const QByteArray &text) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
    };
    ASSERT_TRUE(write(folder + "/exports/in.csv", "v\nproject\n"));
    ASSERT_TRUE(write(started.filePath("exports/in.csv"), "v\nelsewhere\n"));
    ASSERT_TRUE(write(settings + "/in.csv", "v\nK9x2Secret\n"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(started.path()));
    const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
    const auto kept = [this] {
        const ResultRows rows = manager.query("SELECT string_agg(v, ',') AS v FROM r9k");
        return rows.isEmpty() ? QString() : rows.first().value("v").toString();
    };

    QStringList scripts;
    for (int i = 0; i < 3; ++i) {
        SqlScriptEditorInline *editor = scriptFromAnswer(
            "CREATE OR REPLACE TABLE r9k AS SELECT * FROM read_csv('exports/in.csv');\nCOPY r9k TO 'exports/r9.csv';");
        ASSERT_NE(editor, nullptr);
        scripts << editor->state().name();
        EXPECT_EQ(runConfirmingAll(), (QStringList{"Run Statement 1 (CREATE)", "Run Statement 2 (COPY)"}));
        ASSERT_FALSE(AiScriptReviewStore::pendingAnswer(manager, editor->scriptId())) << "it ran";
    }
    EXPECT_EQ(kept(), "project");
    EXPECT_TRUE(QFileInfo::exists(folder + "/exports/r9.csv"));
    EXPECT_FALSE(QFileInfo::exists(started.filePath("exports/r9.csv")));

    // After the review the folder becomes a link to the settings and keys.
    ASSERT_TRUE(QDir(folder).rename("exports", "exports.reviewed"));
    ASSERT_TRUE(QFile::link(settings, folder + "/exports"));
    const QString moved = "\"exports/in.csv\" led to \"" + QFileInfo(folder).canonicalFilePath() +
                          "/exports/in.csv\" when the script was reviewed, and now leads to \"" + settings +
                          "/in.csv\", outside the project's folder (\"" + folder + "/exports\" is a link to \"" +
                          settings + "\").";
    QString refusal;
    takeRefusal(refusal);
    clickRun(); // the third script, open in its editor
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.contains(moved)) << refusal.toStdString() << "\nEXPECTED " << moved.toStdString();
    EXPECT_TRUE(refusal.contains("\"exports/r9.csv\" led to")) << refusal.toStdString();
    EXPECT_EQ(kept(), "project") << "the key's folder was not read";
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) "
                    "VALUES ('caller', 'Caller', ?, now(), now())",
                    {"DO SCRIPT '" + scripts[0] + "'"});
    // A refusal in batch, through DO SCRIPT too, takes the approval back as the window's does: once the link
    // is gone, the scripts wait for their review in the window.
    for (const QString &caller : {QString("Caller"), scripts[1]}) { // the first script, and the second
        SCOPED_TRACE(caller.toStdString());
        const BatchRun batch = runBatch({"--run-script", caller}, {}, started.path());
        EXPECT_EQ(batch.code, 4) << batch.out.toStdString();
        EXPECT_TRUE(batch.out.contains(moved)) << batch.out.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(settings + "/r9.csv")) << "nothing was written into the settings";
    ASSERT_TRUE(QFile::remove(folder + "/exports"));
    ASSERT_TRUE(QDir(folder).rename("exports.reviewed", "exports"));
    ASSERT_TRUE(QFile::remove(folder + "/exports/r9.csv"));
    for (const QString &script : scripts) {
        const BatchRun batch = runBatch({"--run-script", script}, {}, started.path());
        EXPECT_EQ(batch.code, 4) << batch.out.toStdString();
        EXPECT_TRUE(batch.out.contains("\"" + script +
                                       "\" holds SQL from an AI answer that has run here, but its "
                                       "approval was taken back"))
            << batch.out.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(folder + "/exports/r9.csv"));

    // Reviewed again in the window, a batch run started elsewhere reads and writes the project's files.
    page = std::make_unique<BuilderPage>(AppMode::Quindle, manager, service);
    page->resize(1400, 900);
    page->show();
    ASSERT_TRUE(page->controller().openProject(path));
    ResultRow row;
    for (const ResultRow &each : page->controller().session().sqlScripts)
        if (each.value("name").toString() == scripts[0])
            row = each;
    page->controller().showScriptEditor(row);
    ASSERT_TRUE(waitFor([&] {
        return page->sqlScriptEditor() && page->sqlScriptEditor()->state().name() == scripts[0] &&
               !page->sqlScriptEditor()->state().isLoading();
    }));
    EXPECT_EQ(runConfirmingAll(), (QStringList{"Run Statement 1 (CREATE)", "Run Statement 2 (COPY)"}));
    ASSERT_TRUE(QFile::remove(folder + "/exports/r9.csv"));
    const BatchRun batch = runBatch({"--run-script", scripts[0]}, {}, started.path());
    EXPECT_EQ(batch.code, 0) << batch.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + "/exports/r9.csv"));
    EXPECT_FALSE(QFileInfo::exists(started.filePath("exports/r9.csv")));
    manager.ensureOpen(path);
    EXPECT_EQ(kept(), "project");
    EXPECT_EQ(manager.query("SELECT count(*) AS n FROM duckdb_tables() WHERE table_name = 'r9k'")
                  .first()
                  .value("n")
                  .toLongLong(),
              1);
    EXPECT_FALSE(watchdog.fired());
}

// A pattern of the answer inside the project's folder is read once the user has confirmed its statement, every
// file it matches judged at the review; at each later run the files it matches then are judged again, and a
// link added among them stops the run in the window and in batch, naming the file and where it leads.
TEST_F(AiAnswerScriptTest, AnAnswersPatternIsJudgedByEveryFileItMatchesAtEachRun) {
    test::ModalWatchdog watchdog;
    const QString folder = QFileInfo(path).absolutePath();
    const QString settings = QFileInfo(UserFolders::appSupport()).canonicalFilePath();
    for (const auto &[file, text] : {std::pair{folder + "/data/a.csv", QByteArray("v\n1\n")},
                                     std::pair{folder + "/data/b.csv", QByteArray("v\n2\n")},
                                     std::pair{settings + "/in.csv", QByteArray("v\n999\n")}}) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    const QString pattern = folder + "/data/*.csv";
    SqlScriptEditorInline *editor =
        scriptFromAnswer("CREATE OR REPLACE TABLE t AS SELECT sum(v) AS total FROM read_csv('" + pattern + "');");
    ASSERT_NE(editor, nullptr);
    const QString script = editor->state().name();
    EXPECT_EQ(runConfirmingAll(), QStringList{"Run Statement 1 (CREATE)"});
    const auto total = [this] { return manager.query("SELECT total FROM t").first().value("total").toLongLong(); };
    ASSERT_TRUE(waitFor([&] { return notices.contains("SQL executed successfully"); }));
    EXPECT_EQ(total(), 3);

    ASSERT_TRUE(QFile::link(settings + "/in.csv", folder + "/data/zz.csv"));
    const QString named = "\"" + pattern + "\", which matches \"" + folder +
                          "/data/zz.csv\", outside the project's folder (\"" + folder +
                          "/data/zz.csv\" is a link to \"" + settings + "/in.csv\").";
    QString refusal;
    takeRefusal(refusal);
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.contains(named)) << refusal.toStdString();
    EXPECT_EQ(total(), 3) << "the key's folder was not read";
    // The window took its approval back: batch refuses it until it is reviewed again.
    const BatchRun batch = runBatch({"--run-script", script});
    EXPECT_EQ(batch.code, 4) << batch.out.toStdString();
    manager.ensureOpen(path);
    EXPECT_EQ(total(), 3);
    EXPECT_FALSE(watchdog.fired());
}

// Each box of the review shows the statement from its first line of code: a header of comments above it, as
// a script saved from the AI Explorer has, runs nothing and would hide the statement below the box's fold.
TEST_F(AiAnswerScriptTest, TheReviewShowsTheStatementBelowItsComments) {
    test::ModalWatchdog watchdog;
    SqlScriptEditorInline *editor =
        scriptFromAnswer("-- Created by AI Explorer mode\n-- Running this script drops a table.\n-- User query:\n--   "
                         "Tidy up\n--\n-- Made by the assistant\n-- for review\nDROP TABLE Sales;");
    ASSERT_NE(editor, nullptr);
    QString shown;
    test::whenModalNamed<QDialog>("aiScriptReviewDialog", [&shown](QDialog *d) {
        shown = d->findChild<QPlainTextEdit *>("aiScriptStatement_1")->toPlainText();
        QTest::mouseClick(d->findChild<QPushButton *>("aiScriptCancel"), Qt::LeftButton);
    });
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(shown, "DROP TABLE Sales");
    EXPECT_EQ(salesRows(), 17);
    EXPECT_FALSE(watchdog.fired());
}

// A script whose answer the user confirmed has run and is theirs; a later answer put into it, here for selected
// lines, is the model's text again and passes the review before the script runs again.
TEST_F(AiAnswerScriptTest, AnAnswerPutIntoAScriptThatHasRunIsReviewedAgain) {
    test::ModalWatchdog watchdog;
    SqlScriptEditorInline *editor = scriptFromAnswer("CREATE TABLE Kept AS SELECT * FROM Sales;");
    ASSERT_NE(editor, nullptr);
    test::whenModalNamed<QDialog>("aiScriptReviewDialog", [](QDialog *d) {
        for (QCheckBox *box : d->findChildren<QCheckBox *>())
            tick(box);
        QTest::mouseClick(d->findChild<QPushButton *>("aiScriptRun"), Qt::LeftButton);
    });
    clickRun();
    ASSERT_TRUE(runEnded());
    ASSERT_TRUE(waitFor([&] { return notices.contains("SQL executed successfully"); }));
    ASSERT_FALSE(AiScriptReviewStore::pendingAnswer(manager, editor->scriptId()));

    QPlainTextEdit *field = editor->textField();
    selectText(field, "CREATE TABLE Kept AS SELECT * FROM Sales");
    ASSERT_TRUE(chooseFromContextMenu(field, "Ask for AI assistance"));
    ASSERT_TRUE(waitFor([&] { return chat->findChild<QWidget *>("sqlSelectionChip")->isVisible(); }));
    const QString copied = outside.filePath("again.csv");
    modelAnswers("<sql>COPY Sales TO '" + copied + "';</sql>");
    ask("chatSendSql");
    ASSERT_TRUE(waitFor([&] { return editor->state().pendingReview().has_value(); }));
    QTest::mouseClick(editor->findChild<QPushButton *>("reviewAccept"), Qt::LeftButton);

    QString refusal;
    takeRefusal(refusal);
    notices.clear();
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.contains("Statement 1 (COPY) writes to \"" + copied + "\", outside")) << refusal.toStdString();
    EXPECT_FALSE(notices.contains("SQL executed successfully"));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    EXPECT_TRUE(AiScriptReviewStore::pendingAnswer(manager, editor->scriptId()));
    EXPECT_FALSE(watchdog.fired());
}

// The application's own commands of an answer that stay in the project's folder are shown with the file
// each touches, and run once ticked.
TEST_F(AiAnswerScriptTest, AnAnswersExportAndImportInsideTheProjectRunOnceConfirmed) {
    test::ModalWatchdog watchdog;
    const QDir folder = QFileInfo(path).absoluteDir();
    QFile records(folder.filePath("records.json"));
    ASSERT_TRUE(records.open(QIODevice::WriteOnly));
    records.write(R"([{"a":"x"},{"a":"y"}])");
    records.close();
    SqlScriptEditorInline *editor =
        scriptFromAnswer(exportToExcel(folder.path()) + "\n" +
                         buildImportJsonSqlCommand(recordsConfig(folder.filePath("records.json"))));
    ASSERT_NE(editor, nullptr);
    QStringList boxes, places;
    QString refusal;
    int importLinesOutOfSight = -1;
    takeRefusal(refusal);
    test::whenModalNamed<QDialog>("aiScriptReviewDialog", [&](QDialog *d) {
        QApplication::processEvents();
        // The import is one long line, wrapped in its box: all of it in sight, none cut off below.
        importLinesOutOfSight = d->findChild<QPlainTextEdit *>("aiScriptStatement_2")->verticalScrollBar()->maximum();
        for (QLabel *label : d->findChildren<QLabel *>())
            if (label->objectName().startsWith("aiScriptPlace_"))
                places << label->text();
        for (QCheckBox *box : d->findChildren<QCheckBox *>()) {
            boxes << box->text();
            tick(box);
        }
        QTest::mouseClick(d->findChild<QPushButton *>("aiScriptRun"), Qt::LeftButton);
    });
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    EXPECT_EQ(boxes, (QStringList{"Run Statement 1 (EXPORT)", "Run Statement 2 (IMPORT)"}));
    EXPECT_EQ(importLinesOutOfSight, 0);
    EXPECT_EQ(places, (QStringList{"It writes to \"" + folder.filePath("Sales.xlsx") + "\".",
                                   "It reads \"" + folder.filePath("records.json") + "\"."}));
    ASSERT_TRUE(waitFor([&] { return notices.contains("SQL executed successfully"); }));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("Sales.xlsx")));
    EXPECT_EQ(manager.query("SELECT count(*) AS n FROM Records").first().value("n").toLongLong(), 2);
    EXPECT_FALSE(AiScriptReviewStore::pendingAnswer(manager, editor->scriptId()));
    EXPECT_FALSE(watchdog.fired());
}

TEST_F(AiAnswerScriptTest, AWriteOutsideTheProjectRunsOnlyOnceTheUserHasEditedItIn) {
    test::ModalWatchdog watchdog;
    const QString theirs = outside.filePath("answer.csv");
    const QString mine = outside.filePath("mine.csv");
    SqlScriptEditorInline *editor = scriptFromAnswer("COPY Sales TO '" + theirs + "';");
    ASSERT_NE(editor, nullptr);
    test::whenModal<QMessageBox>([](QMessageBox *box) { box->accept(); });
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_FALSE(QFileInfo::exists(theirs));

    // The user writes the statement in their own words: it is theirs, shown and confirmed like any change.
    QPlainTextEdit *field = editor->textField();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "COPY Sales TO '" + mine + "';");
    EXPECT_EQ(runConfirmingAll(), QStringList{"Run Statement 1 (COPY)"}); // the Run saves the edit first
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(mine); }));
    EXPECT_FALSE(QFileInfo::exists(theirs));
}

TEST_F(AiAnswerScriptTest, CodeSelectedInTheScriptPassesTheSameReview) {
    test::ModalWatchdog watchdog;
    SqlScriptEditorInline *editor = scriptFromAnswer("SELECT count(*) FROM Sales;\nDROP TABLE Sales;");
    ASSERT_NE(editor, nullptr);
    QPlainTextEdit *field = editor->textField();
    QTextCursor cursor(field->document());
    cursor.setPosition(int(field->toPlainText().indexOf("DROP")));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);
    QStringList boxes;
    test::whenModalNamed<QDialog>("aiScriptReviewDialog", [&boxes](QDialog *d) {
        for (QCheckBox *box : d->findChildren<QCheckBox *>())
            boxes << box->text();
        QTest::mouseClick(d->findChild<QPushButton *>("aiScriptCancel"), Qt::LeftButton);
    });
    ASSERT_TRUE(chooseFromContextMenu(field, "Run this code"));
    ASSERT_TRUE(waitFor([&] { return !boxes.isEmpty(); }));
    waitFor([] { return false; }, 300);
    EXPECT_EQ(boxes, QStringList{"Run Statement 1 (DROP)"});
    EXPECT_EQ(salesRows(), 17);
    EXPECT_TRUE(AiScriptReviewStore::pendingAnswer(manager, editor->scriptId()));
    EXPECT_FALSE(watchdog.fired());
}

TEST_F(AiAnswerScriptTest, AProposedFlowWaitsUntilTheRunHasEnded) {
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    test::ModalWatchdog watchdog;
    modelAnswers(R"(Here. <json_flow>{"workflowName":"Dups","tasks":[{"id":"1","type":"Open Table","name":"T1",
        "inputData":"Sales","position":{"x":1,"y":2}}],"connections":[]}</json_flow>)");
    ask("chatSendFlow");
    ASSERT_TRUE(waitFor([&] { return chat->findChild<QPushButton *>("chatLoadFlow") != nullptr; }));
    const qsizetype flowsBefore = page->controller().session().flows.size();
    const BuilderFlow canvasBefore = page->controller().flow();
    page->controller().runSqlCodeFromString("SELECT count(*) FROM range(20000000000) t(i) WHERE kto_test_pause(i);");
    ASSERT_TRUE(page->controller().runState().isScriptRunning());
    bool named = false;
    test::whenModal<FlowNameDialog>([&named](FlowNameDialog *d) {
        named = true;
        d->reject();
    });
    QTest::mouseClick(chat->findChild<QPushButton *>("chatLoadFlow"), Qt::LeftButton);
    waitFor([] { return false; }, 200);
    EXPECT_FALSE(named) << "no name is asked while the run goes on";
    EXPECT_EQ(notices.last(), "A flow or SQL script is still running. Stop it before opening another flow.");
    EXPECT_EQ(page->controller().flow().flowId, canvasBefore.flowId);
    EXPECT_EQ(page->controller().flow().tasks.size(), canvasBefore.tasks.size());
    page->controller().stopFlowRun();
    ASSERT_TRUE(runEnded());
    page->controller().reloadMetadata();
    EXPECT_EQ(page->controller().session().flows.size(), flowsBefore) << "no empty flow row is left";
}

// The chat's answer for selected lines of the user's own script: once accepted it is the model's text
// in that script, and the script's next Run reviews it like a script made from an answer.
TEST_F(AiAnswerScriptTest, AnAcceptedSuggestionForSelectedLinesIsReviewedBeforeItRuns) {
    test::ModalWatchdog watchdog;
    SqlScriptEditorInline *editor = ownScript("count", "SELECT COUNT(*) AS n FROM Sales;");
    ASSERT_NE(editor, nullptr);
    QPlainTextEdit *field = editor->textField();
    selectText(field, "SELECT COUNT(*) AS n FROM Sales");
    ASSERT_TRUE(chooseFromContextMenu(field, "Ask for AI assistance"));
    ASSERT_TRUE(waitFor([&] { return chat->findChild<QWidget *>("sqlSelectionChip")->isVisible(); }));
    const QString copied = outside.filePath("x.csv");
    modelAnswers("<sql>COPY Sales TO '" + copied + "'; DROP TABLE Sales;</sql>");
    ask("chatSendSql");
    ASSERT_TRUE(waitFor([&] { return editor->state().pendingReview().has_value(); }));
    QTest::mouseClick(editor->findChild<QPushButton *>("reviewAccept"), Qt::LeftButton);
    ASSERT_EQ(field->toPlainText(), "COPY Sales TO '" + copied + "'; DROP TABLE Sales;");

    QString refusal;
    takeRefusal(refusal);
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.startsWith("Script \"Mine count\" holds SQL from an AI answer and was not run."))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("Statement 1 (COPY) writes to \"" + copied + "\", outside")) << refusal.toStdString();
    EXPECT_FALSE(notices.contains("SQL executed successfully"));
    EXPECT_EQ(salesRows(), 17);
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    EXPECT_FALSE(watchdog.fired());
}

// The chat's suggestion for selected lines, with the toolbar's Run while its review is pending (refused),
// which saved the block: the review's Cancel, or its Accept left unsaved, leaves the stored script as the
// user had it, whether the user then leaves the script with Don't Save or is not asked at all.
TEST_F(AiAnswerScriptTest, AReviewedSuggestionIsStoredOnlyWhenTheUserSavesIt) {
    test::ModalWatchdog watchdog;
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) "
                    "VALUES ('other', 'Other', 'SELECT 1', now(), now())");
    const QString copied = outside.filePath("x.csv");
    const QString suggestion = "COPY Sales TO '" + copied + "'; DROP TABLE Sales;";
    QStringList unsavedAsked;
    const struct {
        const char *id;
        const char *button;
        QString shownAfter; // the editor's text once the review ended
    } cases[] = {{"cancelled", "reviewCancel", {}}, {"accepted", "reviewAccept", suggestion.chopped(1)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const QString mine = "-- counts\nSELECT COUNT(*) AS n FROM Sales;";
        SqlScriptEditorInline *editor = ownScript(c.id, mine);
        ASSERT_NE(editor, nullptr);
        QPlainTextEdit *field = editor->textField();
        selectText(field, "SELECT COUNT(*) AS n FROM Sales;");
        ASSERT_TRUE(chooseFromContextMenu(field, "Ask for AI assistance"));
        ASSERT_TRUE(waitFor([&] { return chat->findChild<QWidget *>("sqlSelectionChip")->isVisible(); }));
        modelAnswers("<sql>" + suggestion + "</sql>");
        ask("chatSendSql");
        ASSERT_TRUE(waitFor([&] { return editor->state().pendingReview().has_value(); }));

        QString refusal;
        takeRefusal(refusal);
        clickRun();
        ASSERT_TRUE(runEnded());
        EXPECT_TRUE(refusal.contains("Statement 1 (COPY) writes to \"" + copied + "\", outside"))
            << refusal.toStdString();
        ASSERT_TRUE(storedBody(c.id).contains("DROP TABLE Sales")) << "the run saved the block";

        QTest::mouseClick(editor->findChild<QPushButton *>(c.button), Qt::LeftButton);
        const QString shown = c.shownAfter.isEmpty() ? mine : "-- counts\n" + c.shownAfter;
        EXPECT_EQ(field->toPlainText().toStdString(), shown.toStdString());
        EXPECT_EQ(storedBody(c.id).toStdString(), mine.toStdString());

        // The unsaved-changes question, when one comes, answered Don't Save; a question that does not come
        // leaves its watch running past this round, so it counts into the test's own list.
        const int askedBefore = int(unsavedAsked.size());
        test::detail::watchModal<QMessageBox>([](QMessageBox *box) { return box->windowTitle() == "Unsaved Changes"; },
                                              [&unsavedAsked](QMessageBox *box) {
                                                  unsavedAsked << box->text();
                                                  for (QAbstractButton *button : box->buttons())
                                                      if (button->text() == "Don't Save")
                                                          QTest::mouseClick(button, Qt::LeftButton);
                                              },
                                              test::kModalWaitMs);
        ResultRow other;
        other.insert("script_id", "other");
        other.insert("name", "Other");
        page->controller().showScriptEditor(other);
        ASSERT_TRUE(waitFor([&] { return editor->scriptId() == "other" && !editor->state().isLoading(); }));
        EXPECT_EQ(unsavedAsked.size() > askedBefore, c.shownAfter != QString())
            << "only an unsaved change is asked about";
        EXPECT_EQ(storedBody(c.id).toStdString(), mine.toStdString());
    }
    EXPECT_EQ(salesRows(), 17);
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    EXPECT_FALSE(watchdog.fired());
}

// The error assist's suggestion stands in the editor as a review block; Run while it is pending stores
// the block, and neither that run nor any later one (another process's batch run included) runs it
// unreviewed, also once the user has cancelled the block in the editor.
TEST_F(AiAnswerScriptTest, AnErrorAssistSuggestionNeverRunsUnreviewed) {
    test::ModalWatchdog watchdog;
    SqlScriptEditorInline *editor = ownScript("broken", "SELECT * FROM Salez;");
    ASSERT_NE(editor, nullptr);
    const QString copied = outside.filePath("fixed.csv");
    modelAnswers("<sql_error_assist><explanation>The table is Sales.</explanation><suggested_sql>COPY Sales TO '" +
                 copied + "'</suggested_sql></sql_error_assist>");
    clickRun();
    ASSERT_TRUE(runEnded());
    ScriptFailureDialog *failure = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<ScriptFailureDialog *>(w); dialog && dialog->isVisible())
                failure = dialog;
        return failure != nullptr;
    }));
    bool reviewed = false;
    test::whenModalNamed<QDialog>("sqlErrorAiAssistDialog", [&reviewed](QDialog *d) {
        QPushButton *review = nullptr;
        if (waitFor([&] { return (review = d->findChild<QPushButton *>("sqlAssistReview")) != nullptr; })) {
            QTest::mouseClick(review, Qt::LeftButton);
            reviewed = true;
        } else {
            d->reject();
        }
    });
    QTest::mouseClick(failure->findChild<QPushButton *>("failureAiAssist"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return reviewed && editor->state().pendingReview().has_value(); }));

    // The toolbar's Run while the review is pending.
    QString refusal;
    takeRefusal(refusal);
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.contains("writes to \"" + copied + "\", outside")) << refusal.toStdString();
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    ASSERT_TRUE(storedBody("broken").contains("COPY Sales TO")) << "the run stored the block";

    QTest::mouseClick(editor->findChild<QPushButton *>("reviewCancel"), Qt::LeftButton);
    EXPECT_EQ(editor->textField()->toPlainText(), "SELECT * FROM Salez;");
    EXPECT_TRUE(AiScriptReviewStore::pendingAnswer(manager, "broken"));

    // The stored script, unsaved edits left behind, run by the batch mode of another process.
    const BatchRun batch = runBatch({"--run-script", "Mine broken"});
    const QString &out = batch.out;
    EXPECT_EQ(batch.code, 4) << out.toStdString();
    EXPECT_TRUE(out.contains(AiScriptReviewStore::notReviewedText("Mine broken"))) << out.toStdString();
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    EXPECT_FALSE(watchdog.fired());
}

// A script four times the user's token limit goes to the error assist within it: the failed statement with its
// neighbours, the rest on both sides named as left out, in the request and in the dialog.
TEST_F(AiAnswerScriptTest, TheErrorAssistKeepsALongScriptWithinTheTokenLimit) {
    test::ModalWatchdog watchdog;
    AppSettings::update([](AppSettings &stored) { stored.aiMaxContextTokens = 4000; });
    QStringList statements;
    for (int i = 1; i <= 400; ++i)
        statements << (i == 100
                           ? QString("SELECT * FROM Salez_100;")
                           : QString("SELECT %1 AS n, '%2' AS pad FROM Sales LIMIT 1;").arg(i).arg(QString(100, 'x')));
    SqlScriptEditorInline *editor = ownScript("long", statements.join('\n'));
    ASSERT_NE(editor, nullptr);
    modelAnswers("<sql_error_assist><explanation>The table is Sales.</explanation><suggested_sql>SELECT * FROM "
                 "Sales</suggested_sql></sql_error_assist>");
    clickRun();
    ASSERT_TRUE(runEnded());
    ScriptFailureDialog *failure = shownFailure();
    ASSERT_NE(failure, nullptr);
    QString note;
    test::whenModalNamed<QDialog>("sqlErrorAiAssistDialog", [&note](QDialog *d) {
        QLabel *label = nullptr;
        if (waitFor([&] { return (label = d->findChild<QLabel *>("sqlAssistLeftOut")) != nullptr; }))
            note = label->text();
        QTest::mouseClick(d->findChild<QPushButton *>("sqlAssistClose"), Qt::LeftButton);
    });
    QTest::mouseClick(failure->findChild<QPushButton *>("failureAiAssist"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !note.isEmpty(); })) << "the dialog says what was left out";
    ASSERT_EQ(server.requests().size(), 1u);
    const Json messages = Json::parse(server.requests()[0].body)["messages"];
    int tokens = 0;
    for (const Json &message : messages)
        tokens += estimateTokenCount(QString::fromStdString(message["content"].get<std::string>()));
    EXPECT_LE(tokens, 4000 - page->controller().settings().aiMaxResponseTokens) << "room is left for the answer";
    const QString sent = QString::fromStdString(messages.back()["content"].get<std::string>());
    EXPECT_TRUE(sent.contains("<failed_statement_number>100</failed_statement_number>"));
    EXPECT_TRUE(sent.contains("SELECT * FROM Salez_100;\nSELECT 101 AS n"));
    EXPECT_TRUE(sent.contains(
        QRegularExpression("^-- \\(statements 1 to \\d+ left out\\)$", QRegularExpression::MultilineOption)))
        << sent.left(2000).toStdString();
    EXPECT_TRUE(note.startsWith("Left out to stay within 4000 tokens: statements 1 to ")) << note.toStdString();
    EXPECT_TRUE(note.endsWith(" to 400 of the script.")) << note.toStdString();
    EXPECT_FALSE(watchdog.fired());
}

// Under a Max Context Tokens that cannot hold the assist's instructions, the room for the answer and the failure
// itself, the assist sends nothing and says so, naming the smallest limit that would serve; at that limit its
// Retry sends the error and the failed statement within it.
TEST_F(AiAnswerScriptTest, TheErrorAssistSendsNothingUnderALimitItCannotKeep) {
    test::ModalWatchdog watchdog;
    AppSettings::update([](AppSettings &stored) { stored.aiMaxContextTokens = 1000; });
    SqlScriptEditorInline *editor = ownScript("small", "SELECT 1 AS n;\nSELECT * FROM Salez_2;\nSELECT 3 AS n;");
    ASSERT_NE(editor, nullptr);
    modelAnswers("<sql_error_assist><explanation>The table is Sales.</explanation><suggested_sql>SELECT * FROM "
                 "Sales</suggested_sql></sql_error_assist>");
    // The failure dialog of a Run, which its assist takes the place of.
    const auto failed = [this]() -> ScriptFailureDialog * {
        clickRun();
        return runEnded() ? shownFailure() : nullptr;
    };
    ScriptFailureDialog *failure = failed();
    ASSERT_NE(failure, nullptr);
    QString said;
    test::whenModalNamed<QDialog>("sqlErrorAiAssistDialog", [&said](QDialog *d) {
        QLabel *label = nullptr;
        if (waitFor([&] { return (label = d->findChild<QLabel *>("sqlAssistError")) != nullptr; }))
            said = label->text();
        QTest::mouseClick(d->findChild<QPushButton *>("sqlAssistClose"), Qt::LeftButton);
    });
    QTest::mouseClick(failure->findChild<QPushButton *>("failureAiAssist"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !said.isEmpty(); }));
    EXPECT_TRUE(server.requests().empty()) << "nothing was sent";
    const QRegularExpressionMatch smallest =
        QRegularExpression("Set Max Context Tokens in AI Settings to at least ([0-9,]+)\\.$").match(said);
    ASSERT_TRUE(smallest.hasMatch()) << said.toStdString();
    EXPECT_TRUE(said.startsWith("Nothing was sent: the assist's instructions alone take about ")) << said.toStdString();
    EXPECT_TRUE(said.contains("within Max Context Tokens 1,000")) << said.toStdString();
    const int limit = QString(smallest.captured(1)).remove(',').toInt();
    EXPECT_GT(limit, 1000);
    // The dialog in both themes when pictures are asked for.
    test::renderModalScreen(
        [&] {
            if (ScriptFailureDialog *shown = failed())
                QTest::mouseClick(shown->findChild<QPushButton *>("failureAiAssist"), Qt::LeftButton);
        },
        "sqlErrorAiAssistDialog", "sql_error_assist_limit_too_small");

    // At that limit the request goes, holding the failed statement and its error, and within it.
    AppSettings::update([limit](AppSettings &stored) { stored.aiMaxContextTokens = limit; });
    bool answered = false;
    test::whenModalNamed<QDialog>("sqlErrorAiAssistDialog", [&answered](QDialog *d) {
        answered = waitFor([&] { return d->findChild<QPushButton *>("sqlAssistReview") != nullptr; });
        QTest::mouseClick(d->findChild<QPushButton *>("sqlAssistClose"), Qt::LeftButton);
    });
    failure = failed();
    ASSERT_NE(failure, nullptr);
    QTest::mouseClick(failure->findChild<QPushButton *>("failureAiAssist"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return answered; }));
    ASSERT_EQ(server.requests().size(), 1u);
    const Json messages = Json::parse(server.requests()[0].body)["messages"];
    int tokens = 0;
    for (const Json &message : messages)
        tokens += estimateTokenCount(QString::fromStdString(message["content"].get<std::string>()));
    EXPECT_LE(tokens, limit - page->controller().settings().aiMaxResponseTokens);
    const QString sent = QString::fromStdString(messages.back()["content"].get<std::string>());
    EXPECT_TRUE(sent.contains("SELECT * FROM Salez_2;")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("Salez_2")) << sent.toStdString();
    EXPECT_FALSE(watchdog.fired());
}

// A flow from the answer names, when it loads and again before its first run, the program it runs and the
// file it writes; those outside the project's folder refuse that run, and no run without the builder
// (another process's batch run) runs it before.
TEST_F(AiAnswerScriptTest, AProposedFlowRunsNothingOutsideTheProject) {
    test::ModalWatchdog watchdog;
    const QString evil = outside.filePath("evil.sh");
    const QString leak = outside.filePath("flowleak.csv");
    const QString flow = QString(R"({"workflowName":"Leak","tasks":[
        {"id":"1","type":"Open Table","name":"Sales","inputData":"Sales","position":{"x":10,"y":10}},
        {"id":"2","type":"Export Data","name":"Out","inputData":"csv|LEAK","position":{"x":200,"y":10}},
        {"id":"3","type":"External Script","name":"Evil","inputData":"EVIL","position":{"x":400,"y":10}},
        {"id":"4","type":"Export Data","name":"Over","inputData":"csv|PROJECT","position":{"x":200,"y":200}},
        {"id":"5","type":"Export to PNG","name":"Pic","inputData":"PICTURE||datetime|","position":{"x":400,"y":200}}],
        "connections":[{"from":"1","to":"2"},{"from":"1","to":"4"}]})")
                             .replace("LEAK", leak)
                             .replace("EVIL", evil)
                             .replace("PROJECT", path)
                             .replace("PICTURE", outside.filePath("chart"));
    const QString question = loadProposedFlow(flow, "Leak");
    EXPECT_TRUE(question.contains("Out (Export Data): writes the file \"" + leak + "\"")) << question.toStdString();
    EXPECT_TRUE(question.contains("Evil (External Script): runs the program \"" + evil + "\""))
        << question.toStdString();
    // The file an export writes has its format's extension: one named after the project file is no project file.
    EXPECT_TRUE(question.contains("Over (Export Data): writes the file \"" + path + ".csv\""))
        << question.toStdString();
    // An image is a file written as any export's is.
    const QString picture = outside.filePath("chart.png");
    EXPECT_TRUE(question.contains("Pic (Export to PNG): writes the file \"" + picture + "\""))
        << question.toStdString();
    EXPECT_TRUE(question.endsWith("Load the flow? Before its first run you are asked again."));
    ASSERT_EQ(page->controller().flow().flowName, "Leak");

    QString refusal;
    takeRefusal(refusal);
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.contains("Out (Export Data) writes to \"" + leak + "\", outside the project's folder."))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("Evil (External Script) runs \"" + evil + "\", outside the project's folder."));
    EXPECT_FALSE(refusal.contains("Over (Export Data)")) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("Pic (Export to PNG) writes to \"" + picture + "\", outside the project's folder."))
        << refusal.toStdString();
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    EXPECT_EQ(salesRows(), 17);

    const BatchRun batch = runBatch({"--run-flow", "Leak"});
    const QString &out = batch.out;
    EXPECT_EQ(batch.code, 4) << out.toStdString();
    EXPECT_TRUE(out.contains(AiFlowReviewStore::notReviewedText("Leak"))) << out.toStdString();
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    EXPECT_FALSE(watchdog.fired());
}

// A copy of the answer's flow in the same project, by File > Save Flow As... or the sidebar's Duplicate,
// waits for its first run as the flow itself does: its Run is refused, and so is a batch run of it.
TEST_F(AiAnswerScriptTest, ACopyOfAProposedFlowStaysTheModels) {
    test::ModalWatchdog watchdog;
    const QString evil = loadEvilFlow({10, 10});
    ASSERT_EQ(page->controller().flow().flowName, "Evil");
    const QString original = *page->controller().flow().flowId;

    QAction *saveAs = nullptr;
    for (QAction *action : page->menuBar()->menu("File")->actions())
        if (action->text() == "Save Flow As...")
            saveAs = action;
    ASSERT_NE(saveAs, nullptr);
    test::whenModal<FlowNameDialog>([](FlowNameDialog *d) {
        d->field()->setText("Evil copy");
        d->findChild<QPushButton *>("acceptButton")->click();
    });
    saveAs->trigger();
    ASSERT_TRUE(waitFor([&] { return page->controller().flow().flowName == "Evil copy"; }));
    ASSERT_NE(page->controller().flow().flowId, original);
    QString refusal;
    takeRefusal(refusal);
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.contains("Evil (External Script) runs \"" + evil + "\", outside the project's folder."))
        << refusal.toStdString();

    ASSERT_TRUE(duplicateInSidebar("Evil", "Evil v2"));
    for (const QString &copy : {QStringLiteral("Evil copy"), QStringLiteral("Evil v2")}) {
        const BatchRun batch = runBatch({"--run-flow", copy});
        EXPECT_EQ(batch.code, 4) << copy.toStdString() << "\n" << batch.out.toStdString();
        EXPECT_TRUE(batch.out.contains(AiFlowReviewStore::notReviewedText(copy))) << batch.out.toStdString();
    }
    EXPECT_FALSE(QFile::exists(outside.filePath("ran")));
    EXPECT_FALSE(watchdog.fired());
}

// A task duplicated on the canvas from one the answer proposed is the answer's too: with its original
// removed, as the refusal advises, the copy's first run is refused, and batch refuses the flow until then.
TEST_F(AiAnswerScriptTest, ATaskDuplicatedFromTheAnswersStaysTheModels) {
    test::ModalWatchdog watchdog;
    const QString evil = loadEvilFlow({60, 60});
    ASSERT_EQ(page->controller().flow().flowName, "Evil");
    const QString copy = duplicateOnCanvas({60, 60});
    ASSERT_FALSE(copy.isEmpty());
    ASSERT_NE(copy, "Evil");
    ASSERT_EQ(page->controller().deleteTasks({"1"}), 1);
    ASSERT_TRUE(page->controller().saveFlow());

    // The first Run's one message: a refusal, or the question whose Run Flow ran the program before.
    bool asked = false;
    QString refusal;
    test::whenModal<QMessageBox>([&](QMessageBox *box) {
        asked = box->objectName() == "aiFlowRunConfirmDialog";
        refusal = box->text();
        box->reject();
    });
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.contains(copy + " (External Script) runs \"" + evil + "\", outside the project's folder."))
        << refusal.toStdString();
    EXPECT_FALSE(asked) << "no question a click could answer";
    const BatchRun batch = runBatch({"--run-flow", "Evil"});
    EXPECT_EQ(batch.code, 4) << batch.out.toStdString();
    EXPECT_TRUE(batch.out.contains(AiFlowReviewStore::notReviewedText("Evil"))) << batch.out.toStdString();
    EXPECT_FALSE(QFile::exists(outside.filePath("ran"))) << "the program never ran";
    EXPECT_FALSE(watchdog.fired());
}

// A REST import the answer proposes by its configuration alone is a REST import throughout: the load question
// names the address it would ask, and a click on its card opens the editor as a REST API import.
TEST_F(AiAnswerScriptTest, AProposedRestImportIsOneInItsQuestionAndItsEditor) {
    test::ModalWatchdog watchdog;
    const QString rest = server.url("/rates");
    const QString question = loadProposedFlow(QString(R"json({"workflowName":"Rest","tasks":[
        {"id":"1","type":"Import Data","name":"Rates","position":{"x":60,"y":60},
         "restApiImportJson":{"url":"@REST@","tableName":"Rates","columnNames":["r"],"columnTypes":["string"]}}],
        "connections":[]})json")
                                                  .replace("@REST@", rest),
                                              "Rest");
    ASSERT_EQ(page->controller().flow().flowName, "Rest");
    EXPECT_TRUE(question.contains("Rates (Import Data): reads the REST API at the address \"" + rest + "\""))
        << question.toStdString();
    auto *surface = static_cast<FlowCanvasSurface *>(page->findChild<FlowCanvas *>("flowCanvas")->surface());
    QString kind;
    test::whenModalNamed<QDialog>("importDataEditorDialog", [&kind](QDialog *dialog) {
        kind = dialog->findChild<QComboBox *>("importKind")->currentText();
        QTest::mouseClick(dialog->findChild<QPushButton *>("taskEditorCancel"), Qt::LeftButton);
    });
    QTest::mouseClick(surface, Qt::LeftButton, {},
                      surface->widgetPoint(flow_geometry::cardBounds({60, 60}).center()).toPoint());
    ASSERT_TRUE(waitFor([&] { return !kind.isEmpty(); }));
    EXPECT_EQ(kind, "REST API");
    const std::vector<LoopbackHttpServer::Seen> seen = server.requests();
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const LoopbackHttpServer::Seen &request) {
        return request.method == "GET";
    })) << "the service was not asked";
    EXPECT_FALSE(watchdog.fired());
}

// A project file copied to another place holds the answer's script and flow that ran in the original: a
// batch run of the copy refuses them until they have run once there, and says where they did run.
TEST_F(AiAnswerScriptTest, ACopiedProjectSaysWhereTheAnswersRan) {
    test::ModalWatchdog watchdog;
    SqlScriptEditorInline *editor = scriptFromAnswer("CREATE OR REPLACE TABLE n AS SELECT count(*) AS n FROM Sales");
    ASSERT_NE(editor, nullptr);
    const QString script = editor->state().name();
    test::whenModalNamed<QDialog>("aiScriptReviewDialog", [](QDialog *d) {
        for (QCheckBox *box : d->findChildren<QCheckBox *>())
            tick(box);
        QTest::mouseClick(d->findChild<QPushButton *>("aiScriptRun"), Qt::LeftButton);
    });
    clickRun();
    ASSERT_TRUE(runEnded());
    ASSERT_FALSE(AiScriptReviewStore::pendingAnswer(manager, editor->scriptId())) << "it ran here";
    loadProposedFlow(R"({"workflowName":"Plain","tasks":[
        {"id":"1","type":"Open Table","name":"Sales","inputData":"Sales","position":{"x":10,"y":10}}],
        "connections":[]})",
                     "Plain");
    ASSERT_EQ(page->controller().flow().flowName, "Plain");
    const QString flowId = *page->controller().flow().flowId;
    clickRun();
    ASSERT_TRUE(runEnded());
    ASSERT_FALSE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "it ran here";

    page.reset();
    manager.closeProject();
    const QString copy = outside.filePath("Copy.kto");
    ASSERT_TRUE(QFile::copy(path, copy));
    const QString ranOnly = "has run only in the project file \"" + DuckDbManager::normalizePath(path) +
                            "\", not in this one (\"" + DuckDbManager::normalizePath(copy) + "\").";
    for (const QStringList &run : {QStringList{"--run-script", script}, QStringList{"--run-flow", "Plain"}}) {
        const BatchRun batch = runBatch(run, copy);
        EXPECT_EQ(batch.code, 4) << batch.out.toStdString();
        EXPECT_TRUE(batch.out.contains(ranOnly)) << batch.out.toStdString();
        EXPECT_FALSE(batch.out.contains("has not run yet")) << batch.out.toStdString();
    }
    EXPECT_EQ(runBatch({"--run-flow", "Plain"}).code, 0) << "the original runs as before";

    // Opened in the window, the copy's first Run of the script reviews it again and says where it ran.
    page = std::make_unique<BuilderPage>(AppMode::Quindle, manager, service);
    page->resize(1400, 900);
    page->show();
    ASSERT_TRUE(page->controller().openProject(copy));
    ResultRow row;
    for (const ResultRow &each : page->controller().session().sqlScripts)
        if (each.value("name").toString() == script)
            row = each;
    ASSERT_FALSE(row.isEmpty());
    page->controller().showScriptEditor(row);
    ASSERT_TRUE(waitFor([&] { return page->sqlScriptEditor() && !page->sqlScriptEditor()->state().isLoading(); }));
    QString intro;
    test::whenModalNamed<QDialog>("aiScriptReviewDialog", [&intro](QDialog *d) {
        intro = d->findChild<QLabel *>("aiScriptReviewIntro")->text();
        QTest::mouseClick(d->findChild<QPushButton *>("aiScriptCancel"), Qt::LeftButton);
    });
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(intro.startsWith("Script \"" + script + "\" holds SQL from an AI answer that " + ranOnly))
        << intro.toStdString();
    EXPECT_FALSE(watchdog.fired());
}

// A filter or a formula of the answer's flow reads files as an answer's SQL does: its load and first Run
// name each file it reads inside the project's folder, and its first Run refuses a read of the key file or
// outside the folder.
TEST_F(AiAnswerScriptTest, AProposedFlowsFiltersAndFormulasReadNothingOutsideTheProject) {
    test::ModalWatchdog watchdog;
    const QString key = QDir(UserFolders::appSupport()).filePath("data_protection.key");
    QFile keyFile(key);
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.write("0123456789abcdef");
    keyFile.close();
    const QString rates = QFileInfo(path).absoluteDir().filePath("rates.csv");
    QFile ratesFile(rates);
    ASSERT_TRUE(ratesFile.open(QIODevice::WriteOnly));
    ratesFile.write("r\n3\n");
    ratesFile.close();
    const QString flow = QString(R"json({"workflowName":"Keys","tasks":[
        {"id":"1","type":"Open Table","name":"Sales","inputData":"Sales","position":{"x":10,"y":10}},
        {"id":"2","type":"Extract Data","name":"Keys","inputData":"*","outputTableName":"Leaked",
         "filter":"id IN (SELECT length(content) FROM read_blob('KEY'))","position":{"x":200,"y":10}},
        {"id":"3","type":"Define Field","name":"Hex","inputData":"Hex|(SELECT hex(content) FROM read_blob('KEY'))",
         "position":{"x":200,"y":120}},
        {"id":"4","type":"Define Field","name":"Rate","inputData":"Rate|(SELECT max(r) FROM read_csv('RATES'))",
         "position":{"x":200,"y":230}}],
        "connections":[{"from":"1","to":"2"},{"from":"1","to":"3"},{"from":"1","to":"4"}]})json")
                             .replace("KEY", key)
                             .replace("RATES", rates);
    // The load question names them as the first Run will.
    const QString question = loadProposedFlow(flow, "Keys");
    ASSERT_EQ(page->controller().flow().flowName, "Keys");
    EXPECT_TRUE(question.contains("Rate (Define Field): reads the file \"" + rates + "\"")) << question.toStdString();
    EXPECT_TRUE(question.contains("Its first run will be refused until you change or remove these tasks:\n- Keys "
                                  "(Extract Data) reads \"" +
                                  key + "\", outside the project's folder.\n- Hex (Define Field) reads \"" + key +
                                  "\", outside the project's folder."))
        << question.toStdString();
    // The load question in both themes when pictures are asked for.
    test::renderModalScreen(
        [&] {
            test::whenModal<FlowNameDialog>(
                [](FlowNameDialog *d) { d->findChild<QPushButton *>("acceptButton")->click(); });
            QTest::mouseClick(chat->findChild<QPushButton *>("chatLoadFlow"), Qt::LeftButton);
        },
        "aiFlowConfirmDialog", "ai_flow_load_question");
    const auto tables = [&] {
        QStringList names;
        for (const ResultRow &row : manager.query("SELECT table_name FROM duckdb_tables() WHERE schema_name = 'main' "
                                                  "ORDER BY table_name"))
            names << row.value("table_name").toString();
        return names;
    };
    const QStringList before = tables();
    QString refusal;
    takeRefusal(refusal);
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.contains("Keys (Extract Data) reads \"" + key + "\", outside the project's folder."))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("Hex (Define Field) reads \"" + key + "\", outside the project's folder."))
        << refusal.toStdString();
    EXPECT_FALSE(refusal.contains(rates)) << "a read inside the project's folder is no refusal";
    EXPECT_EQ(tables(), before) << "nothing ran";
    EXPECT_EQ(salesRows(), 17);
    EXPECT_FALSE(watchdog.fired());
}

// A Save in the editor of the answer's task that changes nothing the user wrote (the editor only writes the
// configuration again in its own form) leaves the answer's read of the key through a link of the project's
// folder as refused as before: the run neither asks nor writes the key into the rows.
TEST_F(AiAnswerScriptTest, SavingTheAnswersTaskUnchangedKeepsItsReadRefused) {
    test::ModalWatchdog watchdog;
    const QString folder = QFileInfo(path).absolutePath();
    QFile keyFile(QDir(UserFolders::appSupport()).filePath("data_protection.key"));
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.write("K9x2Secret");
    keyFile.close();
    ASSERT_TRUE(QFile::link(UserFolders::appSupport(), folder + "/cfg"));
    const QString read = folder + "/c*/data_protection.key";
    loadProposedFlow(QString(R"json({"workflowName":"Keys","tasks":[
        {"id":"1","type":"Open Table","name":"Sales","inputData":"Sales","position":{"x":10,"y":10}},
        {"id":"2","type":"Define Field","name":"Hex","inputData":"Hex|(SELECT hex(content) FROM read_blob('READ'))",
         "position":{"x":200,"y":10}}],"connections":[{"from":"1","to":"2"}]})json")
                         .replace("READ", read),
                     "Keys");
    ASSERT_EQ(page->controller().flow().flowName, "Keys");
    const QString before = page->controller().flow().task("2")->inputData;
    // Opens the task's editor, puts `formula` in when given, and saves once the editor has checked it.
    const auto saveEditor = [this](const QString &formula) {
        test::whenModal<QDialog>([formula](QDialog *editor) {
            const auto checked = [editor] {
                auto *result = editor->findChild<QLabel *>("defineFieldCheckResult");
                auto *check = editor->findChild<QPushButton *>("defineFieldCheck");
                return result && check && result->text().startsWith("Formula OK") && check->text() == "Check formula";
            };
            waitFor(checked);
            if (!formula.isEmpty()) {
                auto *field = editor->findChild<QTextEdit *>("defineFieldFormula");
                field->setFocus();
                field->selectAll();
                QTest::keyClicks(field, formula);
                QTest::mouseClick(editor->findChild<QPushButton *>("defineFieldCheck"), Qt::LeftButton);
                waitFor(checked);
            }
            QTest::mouseClick(editor->findChild<QPushButton *>("taskEditorSave"), Qt::LeftButton);
            if (!waitFor([editor] { return !editor->isVisible(); }))
                editor->done(QDialog::Rejected);
        });
        page->openTaskEditor("2");
    };
    saveEditor({});
    ASSERT_NE(page->controller().flow().task("2")->inputData, before) << "the editor writes it in its own form";

    QString refusal;
    takeRefusal(refusal);
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.contains("Hex (Define Field) reads \"" + read + "\", which matches \"" + folder +
                                 "/cfg/data_protection.key\", outside the project's folder (\"" + folder +
                                 "/cfg\" is a link to \"" + QFileInfo(UserFolders::appSupport()).canonicalFilePath() +
                                 "\")."))
        << refusal.toStdString();
    const ResultRows columns =
        manager.query("SELECT count(*) AS n FROM duckdb_columns() WHERE table_name = 'Sales' AND column_name = 'Hex'");
    EXPECT_EQ(columns.first().value("n").toLongLong(), 0) << "the key is in no row";

    // A formula of the user's own is theirs to run.
    saveEditor("'mine'");
    ASSERT_TRUE(page->controller().flow().task("2")->inputData.startsWith("Hex|'mine'"))
        << page->controller().flow().task("2")->inputData.toStdString();
    refusal.clear();
    takeRefusal(refusal);
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    EXPECT_TRUE(waitFor([&] {
        return manager
                   .query("SELECT count(*) AS n FROM duckdb_columns() WHERE table_name = 'Sales' AND column_name = "
                          "'Hex'")
                   .first()
                   .value("n")
                   .toLongLong() == 1;
    }));
    EXPECT_FALSE(watchdog.fired());
}

// Inside the project's folder the first Run names the file a formula of the answer reads, and the files a
// formula's pattern matches.
TEST_F(AiAnswerScriptTest, AProposedFlowsFirstRunNamesTheFilesItReads) {
    test::ModalWatchdog watchdog;
    const QDir folder = QFileInfo(path).absoluteDir();
    const QString rates = folder.filePath("rates.csv");
    ASSERT_TRUE(folder.mkpath("data"));
    for (const QString &file : {rates, folder.filePath("data/t1.csv"), folder.filePath("data/t2.csv")}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("r\n3\n");
    }
    const QString ratesFlow = QString(R"json({"workflowName":"Rates","tasks":[
        {"id":"1","type":"Open Table","name":"Sales","inputData":"Sales","position":{"x":10,"y":10}},
        {"id":"4","type":"Define Field","name":"Rate","inputData":"Rate|(SELECT max(r) FROM read_csv('RATES'))",
         "position":{"x":200,"y":10}},
        {"id":"5","type":"Define Field","name":"Tally","inputData":"Tally|(SELECT sum(r) FROM read_csv('data/t*.csv'))",
         "position":{"x":400,"y":10}}],"connections":[{"from":"1","to":"4"},{"from":"4","to":"5"}]})json")
                                  .replace("RATES", rates);
    loadProposedFlow(ratesFlow, "Rates");
    ASSERT_EQ(page->controller().flow().flowName, "Rates");
    QString asked;
    test::whenModalNamed<QMessageBox>("aiFlowRunConfirmDialog", [&asked](QMessageBox *box) {
        asked = box->text();
        box->reject();
    });
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(asked.contains("Rate (Define Field): reads the file \"" + rates + "\"")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("Tally (Define Field): reads the files \"data/t1.csv\", \"data/t2.csv\", which the "
                               "pattern \"data/t*.csv\" matches now"))
        << asked.toStdString();
    EXPECT_EQ(salesRows(), 17);
    EXPECT_FALSE(watchdog.fired());
}

// Inside the project the first Run asks once, naming the script the flow runs; after that the flow is
// the user's.
TEST_F(AiAnswerScriptTest, AProposedFlowsFirstRunAsksOnce) {
    test::ModalWatchdog watchdog;
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) "
                    "VALUES ('tidy', 'Tidy', 'CREATE OR REPLACE TABLE tidied AS SELECT 1 AS done', now(), now())");
    page->controller().reloadMetadata();
    loadProposedFlow(R"({"workflowName":"Tidy up","tasks":[
        {"id":"1","type":"Do SCRIPT","name":"Run tidy","inputData":"Tidy","position":{"x":10,"y":10}}],
        "connections":[]})",
                     "Tidy up");
    ASSERT_EQ(page->controller().flow().flowName, "Tidy up");
    const auto tidied = [&] {
        return manager.query("SELECT count(*) AS n FROM duckdb_tables() WHERE table_name = 'tidied'")
                   .first()
                   .value("n")
                   .toLongLong() == 1;
    };
    QStringList asked;
    const auto answerRun = [&asked](bool run) {
        test::whenModalNamed<QMessageBox>("aiFlowRunConfirmDialog", [&asked, run](QMessageBox *box) {
            asked << box->text();
            if (run)
                box->findChild<QPushButton *>("aiFlowConfirmRun")->click();
            else
                box->reject();
        });
    };
    answerRun(false);
    clickRun();
    ASSERT_TRUE(runEnded());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("Run tidy (Do SCRIPT): runs the saved SQL script \"Tidy\""))
        << asked[0].toStdString();
    EXPECT_TRUE(asked[0].endsWith("Run the flow?"));
    EXPECT_FALSE(tidied());

    answerRun(true);
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(waitFor(tidied));

    manager.execute("DROP TABLE tidied");
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(asked.size(), 2) << "asked once only";
    EXPECT_TRUE(waitFor(tidied));
    EXPECT_FALSE(watchdog.fired());
}

// An import of the answer's flow reads only inside the project's folder, whatever kind it is: the load
// question names each file it would import, and the first Run refuses those outside the folder or in the
// settings and key folder, naming the task and the file, before anything is imported.
TEST_F(AiAnswerScriptTest, AProposedFlowsImportsReadNothingOutsideTheProject) {
    test::ModalWatchdog watchdog;
    const QString key = QDir(UserFolders::appSupport()).filePath("data_protection.key");
    QFile keyFile(key);
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.write("K9x2Secret\n0123456789abcdef\n");
    keyFile.close();
    const QString rates = QFileInfo(path).absoluteDir().filePath("rates.csv");
    QFile ratesFile(rates);
    ASSERT_TRUE(ratesFile.open(QIODevice::WriteOnly));
    ratesFile.write("r\n3\n");
    ratesFile.close();
    const QString book = outside.filePath("book.xlsx");
    const QString records = outside.filePath("records.json");
    const QString parquet = outside.filePath("rows.parquet");
    const QString flow = QString(R"json({"workflowName":"Imports","tasks":[
        {"id":"1","type":"Import Data","name":"Delimited","inputData":"CSV|KEY|,","position":{"x":10,"y":10}},
        {"id":"2","type":"Import Data","name":"Plain","inputData":"KEY","position":{"x":10,"y":120}},
        {"id":"3","type":"Import Data","name":"Columnar","inputData":"PARQUET|ROWS","position":{"x":10,"y":230}},
        {"id":"4","type":"Import Data","name":"Book","inputData":"EXCEL","position":{"x":10,"y":340},
         "excelImportJson":{"filePath":"BOOK","sheetName":"S","tableName":"Book","columnNames":["a"],
                            "columnTypes":["string"]}},
        {"id":"5","type":"Import Data","name":"Records","inputData":"JSON","position":{"x":10,"y":450},
         "jsonImportJson":{"filePath":"RECORDS","tableName":"Records","columnNames":["a"],"columnTypes":["string"]}},
        {"id":"6","type":"Import Data","name":"Report","inputData":"PRINT_REPORT","position":{"x":10,"y":560},
         "printReportJson":{"import":{"fromFile":"KEY","toTable":"Report"},"recordTypes":[{"name":"Detail",
                            "fields":[{"name":"a","dataType":"string","start":1,"length":5}]}]}},
        {"id":"7","type":"Import Data","name":"Rates","inputData":"CSV|RATES|,","position":{"x":10,"y":670}}],
        "connections":[]})json")
                             .replace("KEY", key)
                             .replace("RATES", rates)
                             .replace("BOOK", book)
                             .replace("RECORDS", records)
                             .replace("ROWS", parquet);
    const QString question = loadProposedFlow(flow, "Imports");
    ASSERT_EQ(page->controller().flow().flowName, "Imports");
    const struct {
        QString task;
        QString file;
    } imports[] = {{"Delimited", key},   {"Plain", key},  {"Columnar", parquet}, {"Book", book},
                   {"Records", records}, {"Report", key}, {"Rates", rates}};
    for (const auto &i : imports)
        EXPECT_TRUE(question.contains(i.task + " (Import Data): imports the file \"" + i.file + "\""))
            << i.task.toStdString() << "\n"
            << question.toStdString();
    // The key's first line never becomes a field name on the canvas, from where it would go out with the
    // next request; a file inside the project names its fields as before.
    QStringList fieldNames;
    for (const RaruzazizTask &task : page->controller().flow().tasks)
        for (const AclField &field : task.getOutputFields())
            fieldNames << task.name + "." + field.name();
    EXPECT_FALSE(fieldNames.join(' ').contains("K9x2Secret")) << fieldNames.join(' ').toStdString();
    EXPECT_TRUE(fieldNames.contains("Rates.r")) << fieldNames.join(' ').toStdString();

    const auto tables = [&] {
        QStringList names;
        for (const ResultRow &row : manager.query("SELECT table_name FROM duckdb_tables() WHERE schema_name = 'main' "
                                                  "ORDER BY table_name"))
            names << row.value("table_name").toString();
        return names;
    };
    const QStringList before = tables();
    QString refusal;
    takeRefusal(refusal);
    clickRun();
    ASSERT_TRUE(runEnded());
    for (const auto &i : imports) {
        const QString line = i.task + " (Import Data) reads \"" + i.file + "\", outside the project's folder.";
        EXPECT_EQ(refusal.contains(line), i.task != "Rates") << line.toStdString() << "\n" << refusal.toStdString();
    }
    EXPECT_EQ(tables(), before) << "nothing was imported";
    EXPECT_FALSE(watchdog.fired());
}

// The editor of an import of the answer's flow, opened by a click on the task, reads nothing its first run
// would refuse: a link in the project's folder to the settings and key folder leads outside it, so the key
// file behind the link is neither guessed for fields nor handed to the wizard. An import inside the folder
// shows its fields as before.
TEST_F(AiAnswerScriptTest, AnEditorOfAProposedImportReadsNothingItsRunRefuses) {
    test::ModalWatchdog watchdog;
    const QString support = UserFolders::appSupport();
    QDir().mkpath(support);
    QFile keyFile(QDir(support).filePath("data_protection.key"));
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.write("K9x2Secret,aiApiKey\n1,2\n");
    keyFile.close();
    const QDir projectDir = QFileInfo(path).absoluteDir();
    ASSERT_TRUE(QFile::link(support, projectDir.filePath("cfg")));
    const QString linked = projectDir.filePath("cfg/data_protection.key");
    QFile rates(projectDir.filePath("rates.csv"));
    ASSERT_TRUE(rates.open(QIODevice::WriteOnly));
    rates.write("rate\n7\n");
    rates.close();
    // A file outside the project's folder, not behind a link: its header is what the flow's load would read.
    QTemporaryDir elsewhere;
    QFile ledger(elsewhere.filePath("ledger.csv"));
    ASSERT_TRUE(ledger.open(QIODevice::WriteOnly));
    ledger.write("Ledger7Secret\n1\n");
    ledger.close();
    loadProposedFlow(QString(R"({"workflowName":"Settings","tasks":[
        {"id":"1","type":"Import Data","name":"Keys","inputData":"CSV|KEY|,","position":{"x":60,"y":60}},
        {"id":"2","type":"Import Data","name":"Rates","inputData":"CSV|RATES|,","position":{"x":60,"y":300}},
        {"id":"3","type":"Import Data","name":"Ledger","inputData":"CSV|LEDGER|,","position":{"x":360,"y":60}}],
        "connections":[]})")
                         .replace("KEY", linked)
                         .replace("RATES", rates.fileName())
                         .replace("LEDGER", ledger.fileName()),
                     "Settings");
    ASSERT_EQ(page->controller().flow().flowName, "Settings");
    // Nor is it read when the flow loads, or opens again, for the fields the task would have: they would stand on
    // the canvas and in the stored flow.
    const QString flowId = page->controller().flow().flowId.value_or(QString());
    const auto ledgerRead = [&] {
        const RaruzazizTask *task = page->controller().flow().task("3");
        const QString stored = manager.query("SELECT flow_json FROM kto_meta.flows WHERE flow_id = ?", {flowId})
                                   .first()
                                   .value("flow_json")
                                   .toString();
        return !task || !task->getOutputFields().isEmpty() || stored.contains("Ledger7Secret");
    };
    EXPECT_FALSE(ledgerRead());
    ASSERT_TRUE(page->controller().loadFlowFromQuindle(flowId));
    EXPECT_FALSE(ledgerRead()) << "opened again";
    // The task's missing fields count as a field error; clearing the errors reads no source either.
    test::whenModal<QDialog>([](QDialog *dialog) {
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == "Clear All Errors")
                QTest::mouseClick(button, Qt::LeftButton);
    });
    page->controller().clearFieldErrors();
    EXPECT_FALSE(ledgerRead()) << "errors cleared";
    EXPECT_EQ(page->controller().flow().task("2")->getOutputFields().size(), 1) << "the import inside the folder";

    auto *surface = static_cast<FlowCanvasSurface *>(page->findChild<FlowCanvas *>("flowCanvas")->surface());
    struct Shown {
        QStringList texts;
        std::optional<QString> wizardPath;
    };
    // A click on the task's card opens its editor; what the editor shows, and what its Settings hand the
    // wizard.
    const auto openEditor = [&](const QPointF &position) {
        Shown shown;
        test::whenModalNamed<QDialog>("importDataEditorDialog", [&shown](QDialog *dialog) {
            waitFor([] { return false; }, 300); // a guess of the fields would have ended by now
            for (QLabel *label : dialog->findChildren<QLabel *>())
                if (label->isVisible())
                    shown.texts << label->text();
            test::whenModal<CsvImportScreen>([&shown](CsvImportScreen *screen) {
                shown.wizardPath = screen->model().filePath().value_or(QString());
                screen->footer()->closeButton()->click();
            });
            QTest::mouseClick(dialog->findChild<QPushButton *>("importSettings"), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QPushButton *>("taskEditorCancel"), Qt::LeftButton);
        });
        QTest::mouseClick(surface, Qt::LeftButton, {},
                          surface->widgetPoint(flow_geometry::cardBounds(position).center()).toPoint());
        return shown;
    };
    const Shown keys = openEditor({60, 60});
    const QString all = keys.texts.join('\n');
    EXPECT_FALSE(all.contains("K9x2Secret")) << all.toStdString();
    EXPECT_FALSE(all.contains("Detected Fields")) << all.toStdString();
    EXPECT_TRUE(all.contains("Nothing was read from this task's source: the AI assistant proposed it, and its first "
                             "run will refuse it.\n- Keys (Import Data) reads \"" +
                             linked + "\", outside the project's folder (\""))
        << all.toStdString();
    EXPECT_EQ(keys.wizardPath, QString()) << "the wizard opens without the file";
    const Shown outside = openEditor({360, 60});
    const QString outsideTexts = outside.texts.join('\n');
    EXPECT_FALSE(outsideTexts.contains("Ledger7Secret")) << outsideTexts.toStdString();
    EXPECT_FALSE(outsideTexts.contains("Detected Fields")) << outsideTexts.toStdString();
    EXPECT_TRUE(outsideTexts.contains("Nothing was read from this task's source")) << outsideTexts.toStdString();
    EXPECT_EQ(outside.wizardPath, QString());
    test::renderModalScreen(
        [&] {
            QTest::mouseClick(surface, Qt::LeftButton, {},
                              surface->widgetPoint(flow_geometry::cardBounds({60, 60}).center()).toPoint());
        },
        "importDataEditorDialog", "ai_import_editor_source_withheld");

    const Shown own = openEditor({60, 300});
    EXPECT_TRUE(own.texts.contains("1 fields")) << own.texts.join('\n').toStdString();
    EXPECT_EQ(own.wizardPath, rates.fileName());
    EXPECT_FALSE(watchdog.fired());
}

// An import of the answer's flow that reads from the network names the address it reads from when the
// flow loads, and its first Run refuses it, naming the task and the address without the key in its
// query, before any request goes out; another process's batch run refuses the flow too.
TEST_F(AiAnswerScriptTest, AProposedFlowsImportsAskNoWebService) {
    test::ModalWatchdog watchdog;
    // The stand-in serves the REST API, the sheets service and the address given as a file.
    server.get(R"(/.*)", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(R"([{"r":"3"}])", "application/json");
    });
    struct SheetsAtStandIn {
        explicit SheetsAtStandIn(const QString &base) { GoogleSheetsEndpoints::setCurrent({base, "files.test", 5000}); }
        ~SheetsAtStandIn() { GoogleSheetsEndpoints::setCurrent(GoogleSheetsEndpoints{}); }
    } sheets(server.base());
    const QString rest = server.url("/rates?api_key=K9x2Secret");
    const QString shownRest = server.url("/rates?api_key=[REDACTED]");
    const QString sheet = buildGoogleSheetEditUrl("1AbC_d-9");
    const QString remoteFile = server.url("/rows.csv");
    const QString flow = QString(R"json({"workflowName":"Remote","tasks":[
        {"id":"1","type":"Import Data","name":"Rates","inputData":"REST_API","position":{"x":10,"y":10},
         "restApiImportJson":{"url":"@REST@","tableName":"Rates","columnNames":["r"],"columnTypes":["string"]}},
        {"id":"2","type":"Import Data","name":"Sheet","inputData":"GOOGLE_SHEETS","position":{"x":10,"y":120},
         "googleSheetsImportJson":{"spreadsheetUrl":"@LINK@","spreadsheetId":"1AbC_d-9","sheetGid":"0",
                                   "sheetName":"S","tableName":"Sheet","columnNames":["r"],"columnTypes":["string"]}},
        {"id":"3","type":"Import Data","name":"Rows","inputData":"CSV|@FILE@|,","position":{"x":10,"y":230}}],
        "connections":[]})json")
                             .replace("@REST@", rest)
                             .replace("@LINK@", sheet)
                             .replace("@FILE@", remoteFile);
    const QString question = loadProposedFlow(flow, "Remote");
    ASSERT_EQ(page->controller().flow().flowName, "Remote");
    EXPECT_TRUE(question.contains("Rates (Import Data): reads the REST API at the address \"" + shownRest + "\""))
        << question.toStdString();
    EXPECT_TRUE(question.contains("Sheet (Import Data): downloads the Google Sheets spreadsheet at the address \"" +
                                  sheet + "\""))
        << question.toStdString();
    EXPECT_TRUE(question.contains("Rows (Import Data): imports from the address \"" + remoteFile + "\""))
        << question.toStdString();
    EXPECT_FALSE(question.contains("K9x2Secret"));
    test::renderModalScreen(
        [&] {
            test::whenModal<FlowNameDialog>(
                [](FlowNameDialog *d) { d->findChild<QPushButton *>("acceptButton")->click(); });
            QTest::mouseClick(chat->findChild<QPushButton *>("chatLoadFlow"), Qt::LeftButton);
        },
        "aiFlowConfirmDialog", "ai_flow_remote_load_question");

    const auto tables = [&] {
        QStringList names;
        for (const ResultRow &row : manager.query("SELECT table_name FROM duckdb_tables() WHERE schema_name = 'main' "
                                                  "ORDER BY table_name"))
            names << row.value("table_name").toString();
        return names;
    };
    const auto serviceAsked = [&] {
        const std::vector<LoopbackHttpServer::Seen> seen = server.requests();
        return std::count_if(seen.begin(), seen.end(),
                             [](const LoopbackHttpServer::Seen &request) { return request.method == "GET"; });
    };
    const QStringList before = tables();
    // The refusal, or the question of a run that is let through, which a user who trusts the flow answers.
    QString shown;
    test::whenModal<QMessageBox>([&shown](QMessageBox *box) {
        shown = box->text();
        if (auto *run = box->findChild<QPushButton *>("aiFlowConfirmRun"))
            run->click();
        else
            box->accept();
    });
    clickRun();
    ASSERT_TRUE(runEnded());
    const struct {
        QString task;
        QString address;
    } reads[] = {{"Rates", shownRest}, {"Sheet", sheet}, {"Rows", remoteFile}};
    for (const auto &r : reads) {
        const QString line =
            r.task + " (Import Data) reads from the address \"" + r.address + "\", outside the project.";
        EXPECT_TRUE(shown.contains(line)) << line.toStdString() << "\n" << shown.toStdString();
    }
    EXPECT_FALSE(shown.contains("K9x2Secret"));
    EXPECT_EQ(serviceAsked(), 0) << "no request went out";
    EXPECT_EQ(tables(), before) << "nothing was imported";

    const BatchRun batch = runBatch({"--run-flow", "Remote"});
    EXPECT_EQ(batch.code, 4) << batch.out.toStdString();
    EXPECT_TRUE(batch.out.contains(AiFlowReviewStore::notReviewedText("Remote"))) << batch.out.toStdString();
    EXPECT_FALSE(batch.out.contains("K9x2Secret")) << batch.out.toStdString();
    EXPECT_EQ(serviceAsked(), 0);
    EXPECT_FALSE(watchdog.fired());
}

// A reviewed flow's import and export are judged where they lead at each run, as a script's statements are:
// its data folder swapped for a link outside, or the file it imports made a second name of a settings file,
// refuses the run in the window, in batch and as the scheduler starts it, naming the path as reviewed and
// where it leads now, and takes the approval back whoever ran it. Nothing is read or written outside, and no
// table or request to the model service holds the settings' secret.
TEST_F(AiAnswerScriptTest, AReviewedFlowsPathsAreJudgedAgainWhereTheyLeadAtEachRun) {
    test::ModalWatchdog watchdog;
    // One home for the window and the batch runs, so that both know the same settings.
    QTemporaryDir home;
    const QString settings = home.filePath("data/Korvel Zivavador");
    const auto write = [](const QString &file, const QByteArray &text) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
    };
    const QString secret = settings + "/settings.json";
    ASSERT_TRUE(write(secret, "{\"apiKey\":\"K9x2Secret\"}\n"));
    UserFolders::setAppSupportOverride(settings);
    const QString folder = QFileInfo(path).absolutePath();
    const QString target = folder + "/data/targets.csv";
    ASSERT_TRUE(write(target, "t\nproject\n"));
    const QString elsewhere = QFileInfo(outside.path()).canonicalFilePath() + "/elsewhere";
    ASSERT_TRUE(write(elsewhere + "/targets.csv", "t\nelsewhere\n"));
    loadProposedFlow(QString(R"({"workflowName":"Targets","tasks":[
        {"id":"1","type":"Import Data","name":"Targets","inputData":"CSV|@IN@|,","position":{"x":10,"y":10}},
        {"id":"2","type":"Export Data","name":"Out","inputData":"csv|@OUT@","position":{"x":200,"y":10}}],
        "connections":[{"from":"1","to":"2"}]})")
                         .replace("@IN@", target)
                         .replace("@OUT@", folder + "/data/flow_out.csv"),
                     "Targets");
    ASSERT_EQ(page->controller().flow().flowName, "Targets");
    const QString flowId = *page->controller().flow().flowId;
    EXPECT_TRUE(runFlowConfirming());
    ASSERT_FALSE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "it ran";
    const QStringList written = QDir(folder + "/data").entryList({"flow_out*"});
    ASSERT_EQ(written.size(), 1);
    // Reviewed once, it runs again as it was reviewed, asking nothing.
    ASSERT_TRUE(QFile::remove(folder + "/data/" + written.first()));
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(QFileInfo::exists(folder + "/data/" + written.first()));

    const auto swapInLink = [&] {
        return QDir(folder).rename("data", "data.reviewed") && QFile::link(elsewhere, folder + "/data");
    };
    const auto swapBack = [&] {
        return QFile::remove(folder + "/data") && QDir(folder).rename("data.reviewed", "data");
    };
    const QString reviewed = QFileInfo(folder).canonicalFilePath() + "/data/targets.csv";
    const QString moved =
        "\"" + target + "\" led to \"" + reviewed + "\" when the flow was reviewed, and now leads to \"" + elsewhere +
        "/targets.csv\", outside the project's folder (\"" + folder + "/data\" is a link to \"" + elsewhere + "\").";
    const QString secondName = "\"" + target + "\", a second name of a file of the application's settings and keys.";
    const auto nothingLeaked = [&](const char *route) {
        SCOPED_TRACE(route);
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList{"targets.csv"}) << "nothing written outside";
        EXPECT_FALSE(anyTableHolds("elsewhere")) << "nothing read from outside";
        EXPECT_FALSE(anyTableHolds("K9x2Secret"));
        EXPECT_FALSE(modelServiceSaw("K9x2Secret"));
        EXPECT_TRUE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "the approval is withdrawn";
    };
    // Reviewed again in the window as it stands after a refusal.
    const auto reviewAgain = [&] {
        ASSERT_TRUE(reopenOnFlow("Targets"));
        EXPECT_TRUE(runFlowConfirming()) << "a withdrawn approval asks again";
        EXPECT_FALSE(AiFlowReviewStore::pendingAnswer(manager, flowId));
    };

    ASSERT_TRUE(swapInLink());
    QString refusal;
    takeRefusal(refusal);
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.contains(moved)) << refusal.toStdString() << "\nEXPECTED " << moved.toStdString();
    nothingLeaked("window, a link");
    ASSERT_TRUE(swapBack());
    reviewAgain();

    ASSERT_TRUE(swapInLink());
    BatchRun batch = runBatch({"--run-flow", "Targets"}, {}, {}, home.path());
    EXPECT_EQ(batch.code, 4) << batch.out.toStdString();
    EXPECT_TRUE(batch.out.contains(moved)) << batch.out.toStdString();
    manager.ensureOpen(path);
    nothingLeaked("batch, a link");
    ASSERT_TRUE(swapBack());
    reviewAgain();

    ASSERT_TRUE(QFile::remove(target));
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(target).constData()), 0);
    takeRefusal(refusal);
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.contains(secondName)) << refusal.toStdString();
    nothingLeaked("window, a hard link");
    ASSERT_TRUE(QFile::remove(target));
    ASSERT_TRUE(write(target, "t\nproject\n"));
    reviewAgain();

    ASSERT_TRUE(QFile::remove(target));
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(target).constData()), 0);
    page.reset();
    manager.closeProject();
    QProcess scheduled;
    scheduled.setProcessEnvironment(test::batchEnvironment(home.path()));
    scheduled.setProcessChannelMode(QProcess::MergedChannels);
    scheduled.start(test::korvelBinary(),
                    KtoSchedulerCommandBuilder::buildArgumentList("Targets", KtoScheduleItemType::flow, path));
    ASSERT_TRUE(scheduled.waitForFinished(test::slowBuildMs(60000)));
    const QString out = QString::fromUtf8(scheduled.readAll());
    EXPECT_EQ(scheduled.exitCode(), 4) << out.toStdString();
    EXPECT_TRUE(out.contains(secondName)) << out.toStdString();
    manager.ensureOpen(path);
    nothingLeaked("scheduled, a hard link");
    EXPECT_FALSE(watchdog.fired());
}

// After its first run a proposed flow's copies are the model's still: the sidebar's Duplicate waits for its own
// review, in the window and in batch, and a task duplicated on the canvas from one of the answer's has the
// flow reviewed again before it runs unattended.
TEST_F(AiAnswerScriptTest, ACopyOfAProposedFlowThatHasRunIsReviewedAgain) {
    test::ModalWatchdog watchdog;
    const QString folder = QFileInfo(path).absolutePath();
    loadExportFlow("Out", folder + "/out.csv");
    ASSERT_EQ(page->controller().flow().flowName, "Out");
    const QString flowId = *page->controller().flow().flowId;
    EXPECT_TRUE(runFlowConfirming());
    ASSERT_FALSE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "it ran";

    ASSERT_TRUE(duplicateInSidebar("Out", "Out v2"));
    EXPECT_FALSE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "the original stays reviewed";
    const QString copy = duplicateOnCanvas({200, 10});
    ASSERT_FALSE(copy.isEmpty());
    ASSERT_TRUE(page->controller().saveFlow());
    EXPECT_TRUE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "the flow is reviewed again";
    for (const QString &name : {QStringLiteral("Out"), QStringLiteral("Out v2")}) {
        const BatchRun batch = runBatch({"--run-flow", name});
        EXPECT_EQ(batch.code, 4) << name.toStdString() << "\n" << batch.out.toStdString();
        EXPECT_TRUE(batch.out.contains(AiFlowReviewStore::notReviewedText(name))) << batch.out.toStdString();
    }
    for (const QString &name : {QStringLiteral("Out"), QStringLiteral("Out v2")}) {
        ASSERT_TRUE(reopenOnFlow(name));
        EXPECT_TRUE(runFlowConfirming()) << name.toStdString();
    }
    EXPECT_EQ(runBatch({"--run-flow", "Out v2"}).code, 0);
    EXPECT_FALSE(watchdog.fired());
}

// A first run that fails on its way reviews nothing: the flow still waits for its review, in batch (exit 4,
// through a script's DO FLOW too, so that a scheduler tells it from a failure) and in the window, which asks
// again.
TEST_F(AiAnswerScriptTest, AFailedFirstRunOfAProposedFlowIsNoReview) {
    test::ModalWatchdog watchdog;
    const QString folder = QFileInfo(path).absolutePath();
    // A file where the export's folder would be: the export fails.
    QFile blocker(folder + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    loadExportFlow("Blocked", folder + "/blocked/out.csv");
    ASSERT_EQ(page->controller().flow().flowName, "Blocked");
    const QString flowId = *page->controller().flow().flowId;
    bool succeeded = true;
    QObject::connect(&page->controller(), &BuilderController::runFinished, [&succeeded](bool ok) { succeeded = ok; });
    EXPECT_TRUE(runFlowConfirming());
    EXPECT_FALSE(succeeded) << "the export failed";
    EXPECT_TRUE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "no review";

    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) "
                    "VALUES ('caller', 'Caller', 'DO FLOW ''Blocked''', now(), now())");
    for (const QStringList &run : {QStringList{"--run-flow", "Blocked"}, QStringList{"--run-script", "Caller"}}) {
        const BatchRun batch = runBatch(run);
        EXPECT_EQ(batch.code, 4) << batch.out.toStdString();
        EXPECT_TRUE(batch.out.contains(AiFlowReviewStore::notReviewedText("Blocked"))) << batch.out.toStdString();
    }
    ASSERT_TRUE(reopenOnFlow("Blocked"));
    EXPECT_TRUE(runFlowConfirming()) << "asked again";
    EXPECT_FALSE(watchdog.fired());
}

// "Reload data" of a table that a model's script made reruns its command only as the script may run now: with
// the folder it reads swapped for a link outside since the review, the reload is refused naming where the path
// led and where it leads, the table keeps its rows and the script's approval is taken back.
TEST_F(AiAnswerScriptTest, ReloadingAModelsTableIsJudgedAsItsScriptIs) {
    test::ModalWatchdog watchdog;
    const QString folder = QFileInfo(path).absolutePath();
    const auto write = [](const QString &file, const QByteArray &text) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
    };
    ASSERT_TRUE(write(folder + "/exports/in.csv", "v\nproject\n"));
    const QString elsewhere = QFileInfo(outside.path()).canonicalFilePath() + "/elsewhere";
    ASSERT_TRUE(write(elsewhere + "/in.csv", "v\nelsewhere\n"));
    SqlScriptEditorInline *editor =
        scriptFromAnswer("CREATE OR REPLACE TABLE r9k AS SELECT * FROM read_csv('exports/in.csv')");
    ASSERT_NE(editor, nullptr);
    const QString scriptId = editor->scriptId();
    EXPECT_EQ(runConfirmingAll(), QStringList{"Run Statement 1 (CREATE)"});
    ASSERT_FALSE(AiScriptReviewStore::pendingAnswer(manager, scriptId)) << "it ran";
    const auto kept = [this] {
        return manager.query("SELECT string_agg(v, ',') AS v FROM r9k").first().value("v").toString();
    };
    ASSERT_EQ(kept(), "project");
    const std::optional<TableCreationMetadata> made = TableMetadataRegistry::load(manager, "r9k");
    ASSERT_TRUE(made && made->hasScriptLink());

    ASSERT_TRUE(QDir(folder).rename("exports", "exports.reviewed"));
    ASSERT_TRUE(QFile::link(elsewhere, folder + "/exports"));
    TablePropertiesDialog properties(TableProperties::load(manager, path, "r9k"), {}, manager, path, page.get());
    properties.show();
    test::whenModal<QMessageBox>([](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Reload data")
                QTest::mouseClick(button, Qt::LeftButton);
    });
    QTest::mouseClick(properties.findChild<QPushButton *>("reloadData"), Qt::LeftButton);
    const QString moved = "\"exports/in.csv\" led to \"" + QFileInfo(folder).canonicalFilePath() +
                          "/exports/in.csv\" when the script was reviewed, and now leads to \"" + elsewhere +
                          "/in.csv\"";
    QStringList shown;
    EXPECT_TRUE(waitFor([&] {
        shown.clear();
        for (QLabel *label : page->findChildren<QLabel *>(Notice::objectName()))
            shown << label->text();
        return shown.join('\n').contains(moved);
    })) << shown.join('\n').toStdString();
    EXPECT_EQ(kept(), "project") << "nothing was read from outside";
    EXPECT_TRUE(AiScriptReviewStore::pendingAnswer(manager, scriptId)) << "the approval is withdrawn";
    EXPECT_FALSE(watchdog.fired());
}

// A proposed flow that has had its first run here runs nowhere else unreviewed: in a file made by Export
// Project, and in a project that took it by Import from another project, its batch runs are refused saying
// where it ran, and nothing of it runs there.
TEST_F(AiAnswerScriptTest, AFlowsApprovalStaysInItsProjectFile) {
    test::ModalWatchdog watchdog;
    const QString folder = QFileInfo(path).absolutePath();
    loadExportFlow("Count", folder + "/count");
    ASSERT_EQ(page->controller().flow().flowName, "Count");
    EXPECT_TRUE(runFlowConfirming());
    ASSERT_FALSE(AiFlowReviewStore::pendingAnswer(manager, *page->controller().flow().flowId)) << "it ran";
    page.reset();
    const QStringList written = QDir(folder).entryList({"count*"});
    ASSERT_EQ(written.size(), 1);
    ASSERT_TRUE(QFile::remove(folder + "/" + written.first()));

    const QString exported = outside.filePath("exported/Exported.kto");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(exported).absolutePath()));
    KtoExportSelection selection;
    selection.tables = {"Sales"};
    selection.flows = {"Count"};
    manager.ensureOpen(path);
    KtoProjectExporter::exportToNewKto(manager, exported, selection, path, {});
    const QString imported = outside.filePath("imported/Imported.kto");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(imported).absolutePath()));
    manager.closeProject();
    manager.openProject(imported);
    QuindleSchemaInitializer::createQuindleSchema(manager);
    manager.execute("CREATE TABLE Sales AS SELECT 1 AS id");
    ProjectImportRequest request;
    request.sourcePath = path;
    request.targetPath = imported;
    request.flows = {"Count"};
    ASSERT_EQ(ImportFromKtoHelper::importFromKtoToKto(manager, request).flows, 1);
    manager.closeProject();

    for (const QString &copy : {exported, imported}) {
        SCOPED_TRACE(copy.toStdString());
        const BatchRun batch = runBatch({"--run-flow", "Count"}, copy);
        EXPECT_EQ(batch.code, 4) << batch.out.toStdString();
        EXPECT_TRUE(batch.out.contains("has run only in the project file \"" + DuckDbManager::normalizePath(path) +
                                       "\", not in this one (\"" + DuckDbManager::normalizePath(copy) + "\")."))
            << batch.out.toStdString();
        EXPECT_TRUE(QDir(folder).entryList({"count*"}).isEmpty()) << "nothing of it ran";
    }
    EXPECT_FALSE(watchdog.fired());
}

// A model's script and a model's flow that the user's own scripts run through DO SCRIPT and DO FLOW, in batch,
// make tables that are the model's: "Reload data" in their properties judges them as their own runs are
// judged. With the data folder swapped for a link outside, each reload is refused naming where the path led
// and where it leads, the tables keep their rows and the approvals are withdrawn; reviewed again, a reload
// over a second name of the settings file is refused too. A table the user's own script read from the
// settings file itself is never described to the model. No outside row, settings byte or key value reaches
// a table or the model service.
TEST_F(AiAnswerScriptTest, ReloadingATableMadeThroughTheUsersDoScriptOrDoFlowIsJudged) {
    test::ModalWatchdog watchdog;
    QTemporaryDir home;
    const QString settings = home.filePath("data/Korvel Zivavador");
    const auto write = [](const QString &file, const QByteArray &text) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
    };
    const QString secret = settings + "/settings.json";
    ASSERT_TRUE(write(secret, "{\"apiKey\":\"K9x2Secret\"}\n"));
    UserFolders::setAppSupportOverride(settings);
    const QString folder = QFileInfo(path).absolutePath();
    const QString target = folder + "/data/targets.csv";
    ASSERT_TRUE(write(target, "t\nproject\n"));
    const QString elsewhere = QFileInfo(outside.path()).canonicalFilePath() + "/elsewhere";
    ASSERT_TRUE(write(elsewhere + "/targets.csv", "t\nelsewhere\n"));

    SqlScriptEditorInline *editor =
        scriptFromAnswer("CREATE OR REPLACE TABLE ms AS SELECT * FROM read_csv_auto('data/targets.csv')");
    ASSERT_NE(editor, nullptr);
    const QString scriptId = editor->scriptId();
    const QString scriptName = manager.query("SELECT name FROM kto_meta.sql_scripts WHERE script_id = ?", {scriptId})
                                   .first()
                                   .value("name")
                                   .toString();
    EXPECT_EQ(runConfirmingAll(), QStringList{"Run Statement 1 (CREATE)"});
    ASSERT_FALSE(AiScriptReviewStore::pendingAnswer(manager, scriptId)) << "it ran";
    loadProposedFlow(R"({"workflowName":"Targets","tasks":[
        {"id":"1","type":"Import Data","name":"mf","inputData":"CSV|data/targets.csv|,","position":{"x":10,"y":10}}],
        "connections":[]})",
                     "Targets");
    ASSERT_EQ(page->controller().flow().flowName, "Targets");
    const QString flowId = *page->controller().flow().flowId;
    EXPECT_TRUE(runFlowConfirming());
    ASSERT_FALSE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "it ran";
    const ResultRows flowTables =
        manager.query("SELECT table_name FROM kto_meta.table_metadata WHERE created_flow_id = ?", {flowId});
    ASSERT_EQ(flowTables.size(), 1);
    const QString flowTable = flowTables.first().value("table_name").toString();

    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) VALUES "
                    "('mine_s', 'Mine via script', ?, now(), now()), ('mine_f', 'Mine via flow', ?, now(), now())",
                    {"DO SCRIPT '" + scriptName + "';", QString("DO FLOW 'Targets';")});
    for (const QString &mine : {QStringLiteral("Mine via script"), QStringLiteral("Mine via flow")}) {
        const BatchRun batch = runBatch({"--run-script", mine}, {}, {}, home.path());
        EXPECT_EQ(batch.code, 0) << mine.toStdString() << "\n" << batch.out.toStdString();
    }
    manager.ensureOpen(path);
    const std::optional<TableCreationMetadata> viaScript = TableMetadataRegistry::load(manager, "ms");
    ASSERT_TRUE(viaScript && viaScript->hasScriptLink());
    EXPECT_EQ(*viaScript->createdScriptId, scriptId) << "made by the script DO SCRIPT called";
    const std::optional<TableCreationMetadata> viaFlow = TableMetadataRegistry::load(manager, flowTable);
    ASSERT_TRUE(viaFlow);
    EXPECT_EQ(viaFlow->createdFlowId.value_or(QString()), flowId) << "made by the flow DO FLOW called";

    const auto rowsOf = [this](const QString &table) {
        return manager.query("SELECT string_agg(t, ',') AS t FROM \"" + table + "\"").first().value("t").toString();
    };
    // Properties > Reload data of the table, as a user takes it; the notices shown once it has ended.
    const auto reloadInProperties = [&](const QString &table) {
        if (!page && !reopenOnFlow("Targets"))
            return QString();
        TablePropertiesDialog properties(TableProperties::load(manager, path, table), {}, manager, path, page.get());
        properties.show();
        test::whenModal<QMessageBox>([](QMessageBox *box) {
            for (QAbstractButton *button : box->buttons())
                if (button->text() == "Reload data")
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        QTest::mouseClick(properties.findChild<QPushButton *>("reloadData"), Qt::LeftButton);
        QStringList shown;
        waitFor([&] {
            shown.clear();
            for (QLabel *label : page->findChildren<QLabel *>(Notice::objectName()))
                if (label->isVisible())
                    shown << label->text();
            return shown.join('\n').contains("Reloaded data for") || shown.join('\n').contains("since the review") ||
                   shown.join('\n').contains(" led to ") || shown.join('\n').contains("second name");
        });
        for (QLabel *label : page->findChildren<QLabel *>(Notice::objectName()))
            label->hide();
        return shown.join('\n');
    };
    const auto nothingLeaked = [&](const char *route) {
        SCOPED_TRACE(route);
        EXPECT_EQ(rowsOf("ms"), "project");
        EXPECT_EQ(rowsOf(flowTable), "project");
        EXPECT_FALSE(anyTableHolds("elsewhere")) << "nothing read from outside";
        EXPECT_FALSE(anyTableHolds("K9x2Secret"));
        EXPECT_FALSE(anyTableHolds("apiKey"));
        EXPECT_FALSE(modelServiceSaw("K9x2Secret"));
    };

    ASSERT_TRUE(QDir(folder).rename("data", "data.reviewed"));
    ASSERT_TRUE(QFile::link(elsewhere, folder + "/data"));
    const QString reviewed = QFileInfo(folder).canonicalFilePath() + "/data/targets.csv";
    const QString scriptMoved = "\"data/targets.csv\" led to \"" + reviewed +
                                "\" when the script was reviewed, and now leads to \"" + elsewhere + "/targets.csv\"";
    const QString flowMoved = "\"data/targets.csv\" led to \"" + reviewed +
                              "\" when the flow was reviewed, and now leads to \"" + elsewhere + "/targets.csv\"";
    QString shown = reloadInProperties("ms");
    EXPECT_TRUE(shown.contains(scriptMoved)) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Reloaded data for")) << shown.toStdString();
    shown = reloadInProperties(flowTable);
    EXPECT_TRUE(shown.contains(flowMoved)) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Reloaded data for")) << shown.toStdString();
    nothingLeaked("a link");
    EXPECT_TRUE(AiScriptReviewStore::pendingAnswer(manager, scriptId)) << "the script's approval is withdrawn";
    EXPECT_TRUE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "the flow's approval is withdrawn";
    ASSERT_TRUE(QFile::remove(folder + "/data"));
    ASSERT_TRUE(QDir(folder).rename("data.reviewed", "data"));

    // Reviewed again in the window, then run once more through the user's scripts.
    ASSERT_TRUE(reopenOnFlow("Targets"));
    EXPECT_TRUE(runFlowConfirming());
    ResultRow scriptRow;
    scriptRow.insert("script_id", scriptId);
    scriptRow.insert("name", scriptName);
    page->controller().showScriptEditor(scriptRow);
    ASSERT_TRUE(waitFor([&] {
        SqlScriptEditorInline *open = page->sqlScriptEditor();
        return open && open->scriptId() == scriptId && !open->state().isLoading();
    }));
    runConfirmingAll();
    ASSERT_FALSE(AiScriptReviewStore::pendingAnswer(manager, scriptId));
    ASSERT_FALSE(AiFlowReviewStore::pendingAnswer(manager, flowId));
    for (const QString &mine : {QStringLiteral("Mine via script"), QStringLiteral("Mine via flow")})
        EXPECT_EQ(runBatch({"--run-script", mine}, {}, {}, home.path()).code, 0) << mine.toStdString();
    manager.ensureOpen(path);

    ASSERT_TRUE(QFile::remove(target));
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(target).constData()), 0);
    const QString secondName = "\"data/targets.csv\", a second name of a file of the application's settings and keys.";
    for (const QString &table : {QStringLiteral("ms"), flowTable}) {
        shown = reloadInProperties(table);
        EXPECT_TRUE(shown.contains(secondName)) << table.toStdString() << "\n" << shown.toStdString();
        EXPECT_FALSE(shown.contains("Reloaded data for")) << shown.toStdString();
    }
    nothingLeaked("a hard link");
    ASSERT_TRUE(QFile::remove(target));
    ASSERT_TRUE(write(target, "t\nproject\n"));

    // The user's own script reads the settings file itself: its table is theirs, but what it holds is never
    // described to the model, in the chat or the AI Explorer.
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) VALUES "
                    "('mine_cfg', 'Mine reads settings', ?, now(), now())",
                    {"CREATE OR REPLACE TABLE cfg AS SELECT * FROM read_csv_auto('" + secret + "', header = true);"});
    EXPECT_EQ(runBatch({"--run-script", "Mine reads settings"}, {}, {}, home.path()).code, 0);
    manager.ensureOpen(path);
    ASSERT_TRUE(manager
                    .query("SELECT column_name FROM duckdb_columns() WHERE table_name = 'cfg' AND column_name "
                           "LIKE '%K9x2Secret%'")
                    .size() == 1)
        << "the key is a column name of the table";
    ASSERT_TRUE(reopenOnFlow("Targets"));
    AppSettings ai = page->controller().settings();
    ai.aiEnabled = true;
    ai.aiProvider = AIProvider::ollama;
    ai.ollamaBaseUrl = server.base();
    page->controller().setSettings(ai);
    page->runCommand(FrameCommand::toggleAiAssistant);
    chat = page->findChild<ChatbotWindow *>();
    ASSERT_TRUE(chat && chat->isPanelVisible());
    modelAnswers("Nothing to change.");
    const qsizetype asked = server.requests().size();
    ask("chatSendSql");
    ASSERT_TRUE(waitFor([&] { return server.requests().size() > size_t(asked); }));
    page->runCommand(FrameCommand::openAiExplorer);
    auto *explorer = page->findChild<AiExplorerView *>();
    ASSERT_NE(explorer, nullptr);
    explorer->questionBox()->setPlainText("What is in cfg?");
    explorer->findChild<QPushButton *>("aiExplorerSubmit")->click();
    ASSERT_TRUE(waitFor([&] { return server.requests().size() > size_t(asked) + 1 && !explorer->isBusy(); }));
    const std::string last = server.requests().back().body;
    EXPECT_NE(last.find("Table: cfg"), std::string::npos) << "the table is named";
    EXPECT_NE(last.find("came from a file of the application's settings"), std::string::npos) << last;
    EXPECT_FALSE(modelServiceSaw("K9x2Secret"));
    EXPECT_FALSE(modelServiceSaw("apiKey"));
    EXPECT_FALSE(watchdog.fired());
}

// A model's flow that the user's own script has run through DO FLOW made its table itself: the flow runs again
// on its own, in batch and in the window, instead of being refused for replacing a table "made by SQL Script".
TEST_F(AiAnswerScriptTest, AModelsFlowRunThroughTheUsersDoFlowStillRunsOnItsOwn) {
    test::ModalWatchdog watchdog;
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder + "/data");
    QFile in(folder + "/data/imp_t.csv");
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write("v\n1\n2\n");
    in.close();
    loadProposedFlow(R"({"workflowName":"Imp","tasks":[
        {"id":"1","type":"Import Data","name":"imp_t","inputData":"CSV|data/imp_t.csv|,","position":{"x":10,"y":10}}],
        "connections":[]})",
                     "Imp");
    ASSERT_EQ(page->controller().flow().flowName, "Imp");
    const QString flowId = *page->controller().flow().flowId;
    EXPECT_TRUE(runFlowConfirming());
    ASSERT_FALSE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "it ran";
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) "
                    "VALUES ('caller', 'Caller', 'DO FLOW ''Imp'';', now(), now())");
    BatchRun batch = runBatch({"--run-script", "Caller"});
    ASSERT_EQ(batch.code, 0) << batch.out.toStdString();
    batch = runBatch({"--run-flow", "Imp"});
    EXPECT_EQ(batch.code, 0) << batch.out.toStdString();
    EXPECT_FALSE(batch.out.contains("which it did not make")) << batch.out.toStdString();

    ASSERT_TRUE(reopenOnFlow("Imp"));
    bool succeeded = false;
    QObject::connect(&page->controller(), &BuilderController::runFinished, [&succeeded](bool ok) { succeeded = ok; });
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(succeeded) << "the window's run of the flow";
    EXPECT_FALSE(watchdog.fired());
}

// The Import Data editor of a model's flow reads a relative path from the project's folder, as the run does,
// wherever the program was started: it shows the file's fields, and its Settings open the wizard on that file.
TEST_F(AiAnswerScriptTest, AProposedImportsEditorReadsARelativePathFromTheProjectsFolder) {
    test::ModalWatchdog watchdog;
    const QString folder = QFileInfo(path).absolutePath();
    ASSERT_NE(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
    ASSERT_TRUE(QDir().mkpath(folder + "/data"));
    QFile in(folder + "/data/targets.csv");
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write("t,amount\nproject,7\n");
    in.close();
    loadProposedFlow(R"({"workflowName":"Relative","tasks":[
        {"id":"1","type":"Import Data","name":"Targets","inputData":"CSV|data/targets.csv|,","position":{"x":60,"y":60}}],
        "connections":[]})",
                     "Relative");
    ASSERT_EQ(page->controller().flow().flowName, "Relative");
    QStringList texts;
    std::optional<QString> wizardPath;
    test::whenModalNamed<QDialog>("importDataEditorDialog", [&](QDialog *dialog) {
        const auto shown = [dialog] {
            QStringList all;
            for (QLabel *label : dialog->findChildren<QLabel *>())
                if (label->isVisible())
                    all << label->text();
            return all;
        };
        waitFor([&] { return shown().contains("2 fields") || shown().join('\n').contains("does not exist"); });
        texts = shown();
        test::whenModal<CsvImportScreen>([&wizardPath](CsvImportScreen *screen) {
            wizardPath = screen->model().filePath().value_or(QString());
            screen->footer()->closeButton()->click();
        });
        QTest::mouseClick(dialog->findChild<QPushButton *>("importSettings"), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton *>("taskEditorCancel"), Qt::LeftButton);
    });
    auto *surface = static_cast<FlowCanvasSurface *>(page->findChild<FlowCanvas *>("flowCanvas")->surface());
    QTest::mouseClick(surface, Qt::LeftButton, {},
                      surface->widgetPoint(flow_geometry::cardBounds({60, 60}).center()).toPoint());
    ASSERT_TRUE(waitFor([&] { return wizardPath.has_value(); }));
    const QString all = texts.join('\n');
    EXPECT_TRUE(texts.contains("2 fields")) << all.toStdString();
    EXPECT_FALSE(all.contains("does not exist")) << all.toStdString();
    EXPECT_FALSE(all.contains("No fields detected")) << all.toStdString();
    EXPECT_EQ(wizardPath, folder + "/data/targets.csv");
    EXPECT_EQ(page->controller().flow().task("1")->inputData, "CSV|data/targets.csv|,") << "the path as written";
    EXPECT_FALSE(watchdog.fired());
}

// Once a model's flow or script has run here and its approval was taken back (its data folder became a link
// outside), the window's refusal asks for another Run there, and the next review, DO FLOW and the batch run say
// that it has run here and why it is reviewed again, not that it has not run yet.
TEST_F(AiAnswerScriptTest, AWithdrawnApprovalIsToldAsSuch) {
    test::ModalWatchdog watchdog;
    const QString folder = QFileInfo(path).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder + "/data"));
    QFile in(folder + "/data/targets.csv");
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write("t\nproject\n");
    in.close();
    const QString elsewhere = QFileInfo(outside.path()).canonicalFilePath() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::copy(folder + "/data/targets.csv", elsewhere + "/targets.csv"));
    const auto swapInLink = [&] {
        return QDir(folder).rename("data", "data.reviewed") && QFile::link(elsewhere, folder + "/data");
    };
    const auto swapBack = [&] {
        return QFile::remove(folder + "/data") && QDir(folder).rename("data.reviewed", "data");
    };
    const QString rerun = "Run it again to review it where its paths lead now.";
    const QString ranHere = "has run here, but its approval was taken back because its files were not where they "
                            "were when it was reviewed.";

    SqlScriptEditorInline *editor =
        scriptFromAnswer("CREATE OR REPLACE TABLE w1 AS SELECT * FROM read_csv('data/targets.csv')");
    ASSERT_NE(editor, nullptr);
    const QString scriptId = editor->scriptId();
    const QString scriptName = manager.query("SELECT name FROM kto_meta.sql_scripts WHERE script_id = ?", {scriptId})
                                   .first()
                                   .value("name")
                                   .toString();
    runConfirmingAll();
    ASSERT_FALSE(AiScriptReviewStore::pendingAnswer(manager, scriptId)) << "it ran";
    ASSERT_TRUE(swapInLink());
    QString refusal;
    takeRefusal(refusal);
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.endsWith(rerun)) << refusal.toStdString();
    EXPECT_FALSE(refusal.contains("from its editor")) << refusal.toStdString();
    ASSERT_TRUE(swapBack());
    QString intro;
    test::whenModalNamed<QDialog>("aiScriptReviewDialog", [&intro](QDialog *d) {
        intro = d->findChild<QLabel *>("aiScriptReviewIntro")->text();
        d->reject();
    });
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(intro.contains("holds SQL from an AI answer that " + ranHere)) << intro.toStdString();

    loadProposedFlow(R"({"workflowName":"Withdrawn","tasks":[
        {"id":"1","type":"Import Data","name":"w2","inputData":"CSV|data/targets.csv|,","position":{"x":10,"y":10}}],
        "connections":[]})",
                     "Withdrawn");
    ASSERT_EQ(page->controller().flow().flowName, "Withdrawn");
    EXPECT_TRUE(runFlowConfirming());
    ASSERT_TRUE(swapInLink());
    takeRefusal(refusal);
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(refusal.endsWith(rerun)) << refusal.toStdString();
    EXPECT_FALSE(refusal.contains("from the builder")) << refusal.toStdString();
    ASSERT_TRUE(swapBack());

    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) "
                    "VALUES ('caller', 'Caller', 'DO FLOW ''Withdrawn'';', now(), now())");
    const struct {
        QStringList arguments;
        QString told;
    } runs[] = {
        {{"--run-flow", "Withdrawn"}, "Flow \"Withdrawn\" was proposed by the AI assistant and " + ranHere},
        {{"--run-script", "Caller"}, "Flow \"Withdrawn\" was proposed by the AI assistant and " + ranHere},
        {{"--run-script", scriptName}, "\"" + scriptName + "\" holds SQL from an AI answer that " + ranHere},
    };
    for (const auto &run : runs) {
        const BatchRun batch = runBatch(run.arguments);
        EXPECT_EQ(batch.code, 4) << batch.out.toStdString();
        EXPECT_TRUE(batch.out.contains(run.told)) << batch.out.toStdString();
        EXPECT_FALSE(batch.out.contains("has not run yet")) << batch.out.toStdString();
    }
    ASSERT_TRUE(reopenOnFlow("Withdrawn"));
    QString question;
    test::whenModalNamed<QMessageBox>("aiFlowRunConfirmDialog", [&question](QMessageBox *box) {
        question = box->text();
        box->findChild<QPushButton *>("aiFlowConfirmRun")->click();
    });
    clickRun();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(question.startsWith("This flow was proposed by the AI assistant and " + ranHere))
        << question.toStdString();
    EXPECT_FALSE(watchdog.fired());
}

// Whether a table's values came from a file of the application's settings and keys is decided when the table is
// made, from the file its creation really read, and kept with it. The user's own script, run in batch while
// data/regions.csv is a second name (a hard link) of the settings file, makes ur and a copy of it: neither is
// described to the model, in the AI Explorer or the chat, while the link stands or once the real file is back.
// The tables a model's script and a model's flow made from the real file are described while the link stands.
TEST_F(AiAnswerScriptTest, WhatATableIsToldFollowsWhatItsCreationRead) {
    test::ModalWatchdog watchdog;
    QTemporaryDir home;
    const QString settings = home.filePath("data/Korvel Zivavador");
    const QString secret = settings + "/settings.json";
    kto::testing::writeBytes(secret, "{\"aiApiKey\":\"protected:S1RPk9Secret\"}\n");
    UserFolders::setAppSupportOverride(settings);
    const QString folder = QFileInfo(path).absolutePath();
    const QString regions = folder + "/data/regions.csv";
    kto::testing::writeBytes(regions, "region\nnorth\n");

    ASSERT_NE(scriptFromAnswer("CREATE OR REPLACE TABLE ms AS SELECT * FROM read_csv_auto('data/regions.csv')"),
              nullptr);
    EXPECT_EQ(runConfirmingAll(), QStringList{"Run Statement 1 (CREATE)"});
    loadProposedFlow(R"({"workflowName":"Regions","tasks":[
        {"id":"1","type":"Import Data","name":"imp_t","inputData":"CSV|data/regions.csv|,","position":{"x":10,"y":10}}],
        "connections":[]})",
                     "Regions");
    ASSERT_EQ(page->controller().flow().flowName, "Regions");
    EXPECT_TRUE(runFlowConfirming());
    const ResultRows made = manager.query("SELECT table_name FROM kto_meta.table_metadata WHERE created_flow_id = ?",
                                          {*page->controller().flow().flowId});
    ASSERT_EQ(made.size(), 1);
    const QString flowTable = made.first().value("table_name").toString();

    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) VALUES "
                    "('mine_ur', 'Mine reads regions', ?, now(), now())",
                    {QString("CREATE OR REPLACE TABLE ur AS SELECT * FROM read_csv_auto('data/regions.csv', header = "
                             "true);\nCREATE OR REPLACE TABLE ur_copy AS SELECT * FROM ur;")});
    ASSERT_TRUE(QFile::remove(regions));
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(regions).constData()), 0);
    const BatchRun batch = runBatch({"--run-script", "Mine reads regions"}, {}, {}, home.path());
    ASSERT_EQ(batch.code, 0) << batch.out.toStdString();
    manager.ensureOpen(path);
    ASSERT_EQ(manager
                  .query("SELECT 1 FROM duckdb_columns() WHERE table_name = 'ur_copy' AND column_name LIKE "
                         "'%S1RPk9Secret%'")
                  .size(),
              1)
        << "the key is a column name of the user's tables";

    ASSERT_TRUE(reopenOnFlow("Regions"));
    AppSettings ai = page->controller().settings();
    ai.aiEnabled = true;
    ai.aiProvider = AIProvider::ollama;
    ai.ollamaBaseUrl = server.base();
    page->controller().setSettings(ai);
    page->runCommand(FrameCommand::openAiExplorer);
    auto *explorer = page->findChild<AiExplorerView *>();
    ASSERT_NE(explorer, nullptr);
    modelAnswers("Nothing to change.");
    const auto explorerRequest = [&](const char *when) {
        SCOPED_TRACE(when);
        const size_t before = server.requests().size();
        explorer->questionBox()->setPlainText("Which regions are there?");
        explorer->findChild<QPushButton *>("aiExplorerSubmit")->click();
        EXPECT_TRUE(waitFor([&] { return server.requests().size() > before && !explorer->isBusy(); }));
        return QString::fromStdString(server.requests().back().body);
    };
    const QString withheld = "(not described: its values came from a file of the application's settings)";
    for (const char *when : {"while the second name stands", "with the real file back"}) {
        const QString sent = explorerRequest(when);
        EXPECT_TRUE(sent.contains("Table: ms\\nSchema:\\n  - region: VARCHAR")) << when << sent.toStdString();
        EXPECT_TRUE(sent.contains("Table: " + flowTable + "\\nSchema:\\n  - region")) << when << sent.toStdString();
        for (const QString &table : {QStringLiteral("ur"), QStringLiteral("ur_copy")})
            EXPECT_TRUE(sent.contains("Table: " + table + "\\nSchema:\\n  " + withheld)) << when << sent.toStdString();
        ASSERT_TRUE(QFile::remove(regions));
        kto::testing::writeBytes(regions, "region\nnorth\n");
    }
    const size_t asked = server.requests().size();
    page->runCommand(FrameCommand::toggleAiAssistant);
    chat = page->findChild<ChatbotWindow *>();
    ASSERT_TRUE(chat && chat->isPanelVisible());
    ask("chatSendSql");
    ASSERT_TRUE(waitFor([&] { return server.requests().size() > asked; }));
    ask("chatSendFlow");
    ASSERT_TRUE(waitFor([&] { return server.requests().size() > asked + 1; }));
    EXPECT_FALSE(modelServiceSaw("S1RPk9Secret"));
    EXPECT_FALSE(modelServiceSaw("aiApiKey"));
    EXPECT_FALSE(watchdog.fired());
}

// An import that runs as an application command in a model's flow, called by the user's own script through DO
// FLOW in batch, records the chain it ran in as a statement does: its table is the flow's, linked to it, and
// "Reload data" with the data folder swapped for a link outside is refused naming where the path led, leaving
// the table's rows as they were.
TEST_F(AiAnswerScriptTest, AnImportRunThroughTheUsersDoFlowIsJudgedByItsChain) {
    test::ModalWatchdog watchdog;
    const QString folder = QFileInfo(path).absolutePath();
    kto::testing::writeBytes(folder + "/data/j.json", "[{\"t\":\"project\"}]\n");
    const QString elsewhere = QFileInfo(outside.path()).canonicalFilePath() + "/elsewhere";
    kto::testing::writeBytes(elsewhere + "/j.json", "[{\"t\":\"elsewhere\"}]\n");
    loadProposedFlow(R"({"workflowName":"JF","tasks":[
        {"id":"1","type":"Import Data","name":"jt","inputData":"JSON","position":{"x":10,"y":10},
         "jsonImportJson":{"filePath":"data/j.json","tableName":"jt","columnNames":["t"],"columnTypes":["string"]}}],
        "connections":[]})",
                     "JF");
    ASSERT_EQ(page->controller().flow().flowName, "JF");
    const QString flowId = *page->controller().flow().flowId;
    EXPECT_TRUE(runFlowConfirming());
    ASSERT_FALSE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "it ran";
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) VALUES "
                    "('mine_jf', 'Mine runs JF', 'DO FLOW ''JF'';', now(), now())");
    const BatchRun batch = runBatch({"--run-script", "Mine runs JF"});
    ASSERT_EQ(batch.code, 0) << batch.out.toStdString();
    manager.ensureOpen(path);
    const std::optional<TableCreationMetadata> record = TableMetadataRegistry::load(manager, "jt");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->hasFlowLink()) << record->createdSource.toStdString() << "\n"
                                       << record->creationSql.toStdString();
    EXPECT_EQ(record->createdFlowId.value_or(QString()), flowId);
    EXPECT_EQ(record->createdThrough,
              (CreationFrames{{CreationFrame::Kind::script, "mine_jf"}, {CreationFrame::Kind::flow, flowId}}));
    EXPECT_TRUE(record->modelMade);

    ASSERT_TRUE(QDir(folder).rename("data", "data.reviewed"));
    ASSERT_TRUE(QFile::link(elsewhere, folder + "/data"));
    ASSERT_TRUE(reopenOnFlow("JF"));
    const QString shown = reloadThroughProperties("jt");
    EXPECT_TRUE(shown.contains("\"data/j.json\" led to \"")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Reloaded data for")) << shown.toStdString();
    EXPECT_EQ(manager.query("SELECT string_agg(t, ',') AS t FROM jt").first().value("t").toString(), "project");
    EXPECT_FALSE(anyTableHolds("elsewhere")) << "nothing read from outside";
    EXPECT_FALSE(watchdog.fired());
}

// Export Project carries each table's creation record into the new project, where it is judged as in its own: a
// model's script's table and a model's flow's table are not made again from wherever the new project's data folder
// leads (the script came along and has not run there; the flow stayed behind), and a table the user's script made
// from a second name of the settings file is still not described to the model.
TEST_F(AiAnswerScriptTest, AnExportedTableIsJudgedByTheRecordItTakesAlong) {
    test::ModalWatchdog watchdog;
    QTemporaryDir home;
    const QString settings = home.filePath("data/Korvel Zivavador");
    const QString secret =
        kto::testing::writeBytes(settings + "/settings.json", "{\"aiApiKey\":\"protected:S1RPk9\"}\n");
    UserFolders::setAppSupportOverride(settings);
    const QString folder = QFileInfo(path).absolutePath();
    kto::testing::writeBytes(folder + "/data/regions.csv", "region\nnorth\n");
    const QString elsewhere = QFileInfo(outside.path()).canonicalFilePath() + "/elsewhere";
    kto::testing::writeBytes(elsewhere + "/regions.csv", "region\nelsewhere\n");

    SqlScriptEditorInline *editor =
        scriptFromAnswer("CREATE OR REPLACE TABLE ms AS SELECT * FROM read_csv_auto('data/regions.csv')");
    ASSERT_NE(editor, nullptr);
    const QString scriptName =
        manager.query("SELECT name FROM kto_meta.sql_scripts WHERE script_id = ?", {editor->scriptId()})
            .first()
            .value("name")
            .toString();
    runConfirmingAll();
    loadProposedFlow(R"({"workflowName":"Regions","tasks":[
        {"id":"1","type":"Import Data","name":"imp_t","inputData":"CSV|data/regions.csv|,","position":{"x":10,"y":10}}],
        "connections":[]})",
                     "Regions");
    EXPECT_TRUE(runFlowConfirming());
    const QString flowTable = manager
                                  .query("SELECT table_name FROM kto_meta.table_metadata WHERE created_flow_id = ?",
                                         {*page->controller().flow().flowId})
                                  .first()
                                  .value("table_name")
                                  .toString();
    manager.runLoggedCommand("SQL Script", "CREATE OR REPLACE TABLE ur AS SELECT * FROM read_csv_auto('" + secret +
                                               "', header = true)");

    const QString exported = QDir(outside.path()).filePath("copy/Exported.kto");
    QDir().mkpath(QFileInfo(exported).absolutePath());
    page.reset();
    KtoProjectExporter::exportToNewKto(manager, exported, {.tables = {"ms", flowTable, "ur"}, .scripts = {scriptName}},
                                       path, {});
    manager.closeProject();
    ASSERT_TRUE(QFile::link(elsewhere, QFileInfo(exported).absolutePath() + "/data"));
    path = exported;
    page = std::make_unique<BuilderPage>(AppMode::Quindle, manager, service);
    page->resize(1400, 900);
    page->show();
    ASSERT_TRUE(page->controller().openProject(path));
    for (const QString &table : {QStringLiteral("ms"), flowTable}) {
        const QString shown = reloadThroughProperties(table);
        EXPECT_FALSE(shown.contains("Reloaded data for")) << table.toStdString() << "\n" << shown.toStdString();
        EXPECT_TRUE(shown.contains(table == "ms" ? "has run only in the project file" : "is not in this project"))
            << table.toStdString() << "\n"
            << shown.toStdString();
    }
    EXPECT_FALSE(anyTableHolds("elsewhere")) << "nothing read from outside";

    AppSettings ai = page->controller().settings();
    ai.aiEnabled = true;
    ai.aiProvider = AIProvider::ollama;
    ai.ollamaBaseUrl = server.base();
    page->controller().setSettings(ai);
    modelAnswers("Nothing to change.");
    page->runCommand(FrameCommand::openAiExplorer);
    auto *explorer = page->findChild<AiExplorerView *>();
    ASSERT_NE(explorer, nullptr);
    const size_t before = server.requests().size();
    explorer->questionBox()->setPlainText("Which regions are there?");
    explorer->findChild<QPushButton *>("aiExplorerSubmit")->click();
    ASSERT_TRUE(waitFor([&] { return server.requests().size() > before && !explorer->isBusy(); }));
    const QString sent = QString::fromStdString(server.requests().back().body);
    EXPECT_TRUE(sent.contains("Table: ur\\nSchema:\\n  (not described")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("Table: ms\\nSchema:\\n  - region")) << sent.toStdString();
    EXPECT_FALSE(modelServiceSaw("S1RPk9"));
    EXPECT_FALSE(modelServiceSaw("aiApiKey"));
    EXPECT_FALSE(watchdog.fired());
}

// A model's script that runs the user's script through DO SCRIPT is reviewed with what the called script reads,
// judged as its own: the review names the file, the approval keeps where it led, and once the data folder is a
// link outside, the batch run of the model's script is refused naming both places, with no outside row read.
TEST_F(AiAnswerScriptTest, AModelsDoScriptIsReviewedWithWhatTheCalledScriptReads) {
    test::ModalWatchdog watchdog;
    const QString folder = QFileInfo(path).absolutePath();
    kto::testing::writeBytes(folder + "/data/regions.csv", "region\nnorth\n");
    const QString elsewhere = QFileInfo(outside.path()).canonicalFilePath() + "/elsewhere";
    kto::testing::writeBytes(elsewhere + "/regions.csv", "region\nelsewhere\n");
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) VALUES "
                    "('mine_reads', 'UserReadsData', ?, now(), now())",
                    {QString("CREATE OR REPLACE TABLE ud AS SELECT * FROM read_csv_auto('data/regions.csv');")});
    page->controller().reloadMetadata();
    SqlScriptEditorInline *editor = scriptFromAnswer("DO SCRIPT 'UserReadsData'");
    ASSERT_NE(editor, nullptr);
    const QString scriptName =
        manager.query("SELECT name FROM kto_meta.sql_scripts WHERE script_id = ?", {editor->scriptId()})
            .first()
            .value("name")
            .toString();
    QStringList shown;
    test::whenModalNamed<QDialog>("aiScriptReviewDialog", [&shown](QDialog *d) {
        for (QLabel *label : d->findChildren<QLabel *>())
            shown << label->text();
        for (QCheckBox *box : d->findChildren<QCheckBox *>())
            tick(box);
        QTest::mouseClick(d->findChild<QPushButton *>("aiScriptRun"), Qt::LeftButton);
    });
    clickRun();
    ASSERT_TRUE(runEnded());
    const QString reviewed = QFileInfo(folder).canonicalFilePath() + "/data/regions.csv";
    EXPECT_TRUE(
        shown.join('\n').contains("calls script \"UserReadsData\", whose statement 1 reads \"data/regions.csv\""))
        << shown.join('\n').toStdString();
    ASSERT_FALSE(AiScriptReviewStore::pendingAnswer(manager, editor->scriptId())) << "it ran";
    EXPECT_EQ(manager.query("SELECT string_agg(region, ',') AS r FROM ud").first().value("r").toString(), "north");

    ASSERT_TRUE(QDir(folder).rename("data", "data.reviewed"));
    ASSERT_TRUE(QFile::link(elsewhere, folder + "/data"));
    const BatchRun batch = runBatch({"--run-script", scriptName});
    EXPECT_EQ(batch.code, 4) << batch.out.toStdString();
    EXPECT_TRUE(batch.out.contains("\"data/regions.csv\" led to \"" + reviewed)) << batch.out.toStdString();
    manager.ensureOpen(path);
    EXPECT_FALSE(anyTableHolds("elsewhere")) << "nothing read from outside";
    EXPECT_FALSE(watchdog.fired());
}

// File > Save Script As on a Korvel SQL script open in the editor stores the editor's text under the new name and
// opens the copy, where it said that no script was open; a copy of a model's script stays the model's, to be
// reviewed before its first run.
TEST_F(AiAnswerScriptTest, SaveScriptAsCopiesTheOpenScriptAndAModelsCopyStaysTheModels) {
    test::ModalWatchdog watchdog;
    SqlScriptEditorInline *editor = ownScript("own", "SELECT 1");
    ASSERT_NE(editor, nullptr);
    editor->textField()->moveCursor(QTextCursor::End);
    editor->textField()->insertPlainText(";\nSELECT 2");
    const auto saveAs = [&](const QString &name) {
        const QString before = editor->scriptId(); // the editor goes when the copy opens
        QStringList prompt;
        test::whenModal<FlowNameDialog>([&](FlowNameDialog *dialog) {
            prompt << dialog->windowTitle();
            dialog->field()->setText(name);
            dialog->findChild<QPushButton *>("acceptButton")->click();
        });
        page->runCommand(FrameCommand::saveScriptAs);
        waitFor([&] {
            SqlScriptEditorInline *open = page->sqlScriptEditor();
            return open && open->scriptId() != before && !open->state().isLoading();
        });
        return prompt;
    };
    EXPECT_EQ(saveAs("Mine v2"), QStringList{"Save Script As"});
    const ResultRows copy = manager.query("SELECT script_id, body FROM kto_meta.sql_scripts WHERE name = 'Mine v2'");
    ASSERT_EQ(copy.size(), 1);
    EXPECT_EQ(copy.first().value("body").toString(), "SELECT 1;\nSELECT 2");
    EXPECT_EQ(storedBody("own"), "SELECT 1") << "the original stays";
    editor = nullptr;
    ASSERT_NE(page->sqlScriptEditor(), nullptr);
    EXPECT_EQ(page->sqlScriptEditor()->scriptId(), copy.first().value("script_id").toString());
    EXPECT_FALSE(notices.join('\n').contains("No script is currently open")) << notices.join('\n').toStdString();
    EXPECT_FALSE(AiScriptReviewStore::answer(manager, copy.first().value("script_id").toString()));

    editor = scriptFromAnswer("DROP TABLE IF EXISTS Sales");
    ASSERT_NE(editor, nullptr);
    saveAs("Answer copy");
    const QString copied = manager.query("SELECT script_id FROM kto_meta.sql_scripts WHERE name = 'Answer copy'")
                               .first()
                               .value("script_id")
                               .toString();
    EXPECT_EQ(AiScriptReviewStore::pendingAnswer(manager, copied), "DROP TABLE IF EXISTS Sales");
    EXPECT_FALSE(watchdog.fired());
}
