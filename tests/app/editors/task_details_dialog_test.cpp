// Opening, saving and deleting through the task details dialog, off screen, through the page's entry
// point that the canvas calls.

#include "../shell/modal_helper.h"
#include "builder/builder_page.h"
#include "builder/flow_name_dialog.h"
#include "charts/visualization_editor.h"
#include "editors/open_table_editor.h"
#include "editors/import_data_editor.h"
#include "wizards/import_wizard_common.h"
#include "wizards/print_report/report_reader_screen.h"
#include "editors/task_details_dialog.h"
#include "editors/task_editor_dialogs.h"
#include "editors/task_edit_popup_header.h"
#include "history/history_manager.h"
#include "importers/excel/excel_import_config.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"
#include "theme/app_theme.h"
#include "../theme/painted_contrast.h"
#include "wizards/csv_import_screen.h"
#include "wizards/excel_import_screen.h"
#include "wizards/import_wizard_common.h"
#include "wizards/parquet_import_screen.h"
#include "xlsx/xlsx_workbook_writer.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

// Drives the task details dialog as a user would and checks what reaches the flow. The fixture
// opens a real DuckDB project in a temporary folder, holding the tables Sales and Vendors and a
// named flow. BuilderPage::openTaskEditor returns only once its dialog has closed, so a test first
// registers a whenModal handler that acts inside the dialog, then opens the editor, then reads the
// task, the undo cursor and the collected notices. A dialog opened from inside another needs its
// own handler before the click that opens it. The wizard tests extend this path to the import
// screens, while the header test stands apart from the fixture.
class TaskDetailsDialogTest : public test::TempAppSupport {
protected:
    QTemporaryDir projects;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);
    std::unique_ptr<BuilderPage> page;
    QStringList notices;

    void SetUp() override {
        TempAppSupport::SetUp();
        // Creating the project only yields its path; the controller opens it further down, and the
        // CREATE TABLE statements need that open project.
        const QString path = service->createProject(projects.path(), "Sales");
        page = std::make_unique<BuilderPage>(AppMode::Quindle, manager, service);
        page->resize(1200, 800);
        page->show();
        ASSERT_TRUE(page->controller().openProject(path));
        // Sales has three columns and Vendors one, so a field count alone tells which table an
        // editor has read.
        manager.execute("CREATE TABLE Sales AS SELECT 1 AS id, 2.5 AS amount, 'n' AS region");
        manager.execute("CREATE TABLE Vendors AS SELECT 'v' AS code");
        // newFlow asks for the flow's name in a modal dialog, so the answer has to be arranged
        // before the call.
        whenModal<FlowNameDialog>([](FlowNameDialog *d) {
            d->field()->setText("Edits");
            d->findChild<QPushButton *>("acceptButton")->click();
        });
        page->controller().newFlow();
        ASSERT_TRUE(page->controller().flow().flowId);
        // Connected last, so that notices raised during the setup stay out of the list and tests
        // can compare it exactly.
        QObject::connect(&page->controller(), &BuilderController::notice,
                         [this](const QString &text, NoticeTone, int) { notices.append(text); });
    }
    void TearDown() override {
        // The page goes first: its controller works on the manager's project, and the notice
        // handler writes to a fixture member that would otherwise be destroyed before the page.
        page.reset();
        manager.closeProject();
        TempAppSupport::TearDown();
    }
    BuilderController &controller() { return page->controller(); }
    // Looks the task up afresh on each call, so a check after a save, undo or delete sees the
    // current flow. The result is null once the task is gone, which the delete tests rely on.
    const RaruzazizTask *task(const QString &id) { return controller().flow().task(id); }
    static QPushButton *button(QWidget *dialog, const char *name) { return dialog->findChild<QPushButton *>(name); }
};

// Switches the table from Sales to Vendors inside the editor and checks that input table, output
// table, field list and status all change in a single undo step.
TEST_F(TaskDetailsDialogTest, OpenTableChoosesATableAndSavesItsFieldsAsOneUndoStep) {
    const QString id = controller().addTask(
        {.type = "Open Table", .position = {0, 0}, .name = "Source", .inputData = "Sales", .outputTableName = "Sales"});
    // Read after addTask, so that adding the task does not count towards the difference of one.
    const int undoBefore = controller().history().cursor();
    QStringList offered, header;
    QString fieldCount;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *editor = dialog->findChild<OpenTableEditor *>();
        // The fields load in the background. Acting earlier could read an empty model, or let the
        // first load finish after the switch of tables.
        ASSERT_TRUE(waitFor([&] { return !editor->isLoading() && !editor->model().fields().isEmpty(); }));
        header << dialog->findChild<QLabel *>("taskEditHeaderType")->text()
               << dialog->findChild<QLabel *>("taskEditHeaderTitle")->text();
        auto *chooser = dialog->findChild<QComboBox *>("openTableChooser");
        for (int i = 0; i < chooser->count(); ++i)
            offered << chooser->itemText(i);
        EXPECT_EQ(chooser->currentText(), "Sales");
        chooser->setCurrentIndex(chooser->findText("Vendors"));
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the signal is sent by hand.
        emit chooser->activated(chooser->currentIndex());
        // Waiting for exactly one field distinguishes the Vendors result from the three Sales
        // fields that are still in the model just after the switch.
        ASSERT_TRUE(waitFor([&] { return !editor->isLoading() && editor->model().fields().size() == 1; }));
        fieldCount = dialog->findChild<QLabel *>("openTableFieldCount")->text();
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(header, (QStringList{"Open Table Task - ", "Source"}));
    EXPECT_TRUE(offered.contains("Sales") && offered.contains("Vendors"));
    // The label puts the number before a fixed word, so a single field also reads as "fields".
    EXPECT_EQ(fieldCount, "1 fields");
    EXPECT_EQ(task(id)->inputData, "Vendors");
    EXPECT_EQ(task(id)->outputTableName, "Vendors");
    ASSERT_EQ(task(id)->outputFieldList.size(), 1);
    EXPECT_EQ(task(id)->outputFieldList.first().name(), "code");
    EXPECT_EQ(task(id)->status, TaskStatus::completed);
    EXPECT_FALSE(controller().flow().saved);
    EXPECT_EQ(controller().history().cursor(), undoBefore + 1);
    // One undo must bring back the old table, which shows that the save did not split its changes
    // over several steps.
    controller().undo();
    EXPECT_EQ(task(id)->inputData, "Sales");
}

TEST_F(TaskDetailsDialogTest, CancelChangesNothing) {
    const QString id = controller().addTask(
        {.type = "Open Table", .position = {0, 0}, .name = "Source", .inputData = "Sales", .outputTableName = "Sales"});
    // An unchanged cursor after the cancel proves that no empty undo step was recorded either.
    const int undoBefore = controller().history().cursor();
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *editor = dialog->findChild<OpenTableEditor *>();
        ASSERT_TRUE(waitFor([&] { return !editor->isLoading(); }));
        button(dialog, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(task(id)->inputData, "Sales");
    EXPECT_EQ(controller().history().cursor(), undoBefore);
}

// Answers the delete question first with no and then with yes. The first round must leave both
// editor and task in place, the second must remove the task and allow undo to restore it.
TEST_F(TaskDetailsDialogTest, DeleteAsksFirstAndCancelKeepsTaskAndEditor) {
    const QString id = controller().addTask({.type = "Sort Data", .position = {0, 0}, .name = "Sorted"});
    QString question;
    bool editorStillOpen = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        // Registered before the Delete click, because that click does not return until the
        // question has been answered.
        whenModal<QMessageBox>([&](QMessageBox *box) {
            question = box->windowTitle() + ": " + box->text();
            // Either branch declines: Cancel is clicked if it is the first button, otherwise the
            // box is rejected, so the outcome does not depend on the button order.
            box->findChildren<QPushButton *>().first()->text() == "Cancel"
                ? box->findChildren<QPushButton *>().first()->click()
                : box->reject();
        });
        button(dialog, "taskEditorDelete")->click();
        // Read between the declined question and the editor's own Cancel, the only moment at which
        // it shows that declining left the editor open.
        editorStillOpen = dialog->isVisible();
        button(dialog, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(question, "Delete Task: Are you sure you want to delete \"Sorted\"?");
    EXPECT_TRUE(editorStillOpen);
    EXPECT_NE(task(id), nullptr);

    // Its Delete is a red button that reads in the dark theme too (red text on light blue did not).
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // The theme applies to the whole application, so it is set before the box is created and set
    // back to light before the checks below.
    AppTheme::apply(*app, AppTheme::darkTheme());
    test::PaintedInk ink;
    whenModal<QDialog>([&](QDialog *dialog) {
        whenModal<QMessageBox>([&](QMessageBox *box) {
            auto *remove = box->findChild<QPushButton *>("confirmDeleteButton");
            // The colours have to be taken before the click, since the click closes the box.
            ink = test::paintedInk(*remove);
            remove->click();
        });
        // No Cancel follows here: a confirmed delete closes the editor by itself, and
        // openTaskEditor returns.
        button(dialog, "taskEditorDelete")->click();
    });
    page->openTaskEditor(id);
    AppTheme::apply(*app, AppTheme::lightTheme());
    EXPECT_EQ(ink.fill.name(), ThemeHelper::getErrorColor(AppTheme::darkTheme()).name());
    // 4.5 to 1 is the WCAG AA minimum contrast for text of normal size.
    EXPECT_GE(ink.contrast, 4.5);
    EXPECT_EQ(task(id), nullptr);
    controller().undo();
    EXPECT_NE(task(id), nullptr);
}

// With confirmFlowDelete off, the Delete click removes the task directly. No handler for a message
// box is registered, so a question appearing here would be left unanswered.
TEST_F(TaskDetailsDialogTest, DeleteWithoutTheQuestionWhenTheSettingIsOff) {
    AppSettings settings = controller().settings();
    settings.confirmFlowDelete = false;
    controller().setSettings(settings);
    const QString id = controller().addTask({.type = "Cross Tab", .position = {0, 0}, .name = "Odd"});
    whenModal<QDialog>([&](QDialog *dialog) { button(dialog, "taskEditorDelete")->click(); });
    page->openTaskEditor(id);
    EXPECT_EQ(task(id), nullptr);
}

// "Cross Tab" with a space is not the registered type "Crosstab", so the generic editor opens. It
// offers the name only: saving must leave inputData alone yet set the status back.
TEST_F(TaskDetailsDialogTest, AnUnknownTypeRenamesAndStillResetsItsStatus) {
    const QString id =
        controller().addTask({.type = "Cross Tab", .position = {0, 0}, .name = "Odd", .inputData = "keep"});
    // Written straight into the flow, past the controller, so that the save has a completed status
    // to reset; without it the final check could pass on an untouched status.
    const_cast<RaruzazizTask *>(task(id))->status = TaskStatus::completed;
    QString heading;
    whenModal<QDialog>([&](QDialog *dialog) {
        heading = dialog->findChild<QLabel *>("genericTaskHeading")->text();
        dialog->findChild<QLineEdit *>("genericTaskName")->setText("Renamed");
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(heading, "Edit Cross Tab Task");
    EXPECT_EQ(task(id)->name, "Renamed");
    EXPECT_EQ(task(id)->inputData, "keep");
    EXPECT_EQ(task(id)->status, TaskStatus::notProcessed);
}

TEST_F(TaskDetailsDialogTest, TypesThatOpenNothingSayWhy) {
    const QString macro = controller().addTask({.type = "Macro", .position = {0, 0}, .name = "M"});
    const QString python = controller().addTask({.type = "Python", .position = {0, 0}, .name = "P"});
    page->openTaskEditor(macro); // would block on a dialog if one opened
    page->openTaskEditor(python);
    page->openTaskEditor("no such task");
    // Comparing the whole list shows that only the Macro call raised a notice; the Python task and
    // the unknown id pass without one.
    EXPECT_EQ(notices, QStringList{"Macros are disabled in this build (planned for a later release)."});
}

// Opens the same task twice. The first visit is cancelled after a detour through the report reader
// and must store nothing; the second saves the guessed fields.
TEST_F(TaskDetailsDialogTest, ImportDataGuessesTheFieldsOfItsFileAndSavesThem) {
    const QString csv = projects.filePath("Orders 2024.csv");
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("id;amount;day\n1;2.5;2024-01-02\n2;3;2024-01-03\n");
    file.close();
    // inputData joins kind, path and delimiter with bars, here "CSV|", the path and "|;". The
    // semicolon matches the file written above, which is what splits it into three fields.
    const QString id = controller().addTask(
        {.type = "Import Data", .position = {0, 0}, .name = "Orders", .inputData = "CSV|" + csv + "|;"});
    QString count, readerTitle;
    bool saveEnabled = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *editor = dialog->findChild<ImportDataEditor *>();
        // The guess runs in the background, and the field count and the state of Save are
        // meaningful only once it has ended.
        ASSERT_TRUE(waitFor([&] { return !editor->isGuessing(); }));
        // Both values are taken before the kind changes below, because a print report without a
        // definition turns Save off.
        count = dialog->findChild<QLabel *>("importFieldCount")->text();
        saveEnabled = button(dialog, "taskEditorSave")->isEnabled();
        // Settings of a print report opens the report reader; closing it leaves the task as it was.
        editor->setKind(ImportSourceKind::printReport);
        EXPECT_FALSE(button(dialog, "taskEditorSave")->isEnabled());
        whenModal<ReportReaderScreen>([&](ReportReaderScreen *reader) {
            readerTitle = reader->titleText();
            reader->footer()->closeButton()->click();
        });
        button(dialog, "importSettings")->click();
        button(dialog, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(count, "3 fields");
    EXPECT_TRUE(saveEnabled);
    EXPECT_TRUE(task(id)->outputFieldList.isEmpty()); // cancelled
    EXPECT_EQ(readerTitle, "Import Print Report");
    EXPECT_TRUE(notices.isEmpty()) << notices.join('/').toStdString();

    whenModal<QDialog>([&](QDialog *dialog) {
        auto *editor = dialog->findChild<ImportDataEditor *>();
        ASSERT_TRUE(waitFor([&] { return !editor->isGuessing(); }));
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    ASSERT_EQ(task(id)->outputFieldList.size(), 3);
    // The third field gets position 3, counted from 1, and the type Date is inferred from values
    // such as 2024-01-02.
    EXPECT_EQ(task(id)->outputFieldList.at(2), AclField("day", "Date", 3, 10));
    // Saving adds the fields but writes the input description back unchanged, delimiter included.
    EXPECT_EQ(task(id)->inputData, "CSV|" + csv + "|;");
}

// The report reader finishing inside the editor stores its definition at once, as its own undo step, and
// cancelling the editor afterwards keeps it; the editor's Save then stores the definition's typed fields.
TEST_F(TaskDetailsDialogTest, APrintReportIsAppliedWhenTheReaderFinishesAndSurvivesCancel) {
    const QString id = controller().addTask(
        {.type = "Import Data", .position = {0, 0}, .name = "Stock", .outputTableName = "old_table"});
    const int undoBefore = controller().history().cursor();
    QString inputWhileOpen;
    FieldList fieldsWhileOpen;
    int undoWhileOpen = 0;
    // Plays the user in the reader: loads two data lines under a heading, marks the fields, names
    // the table and finishes with the primary button.
    const auto readReport = [](ReportReaderScreen *reader) {
        ReportReaderController &c = reader->controller();
        c.loadReportFromText("Class TOOLS\n  10001  Hammer  12.50\n  10002  Saw      3.00\n", QString());
        // Column 2, counted from 0, is where the item number starts in both data lines, while the
        // heading "Class TOOLS" has a letter there, so a numeric match tells them apart.
        c.addFilter({LineType::data, 2, "10001", MatchType::numeric});
        // Counted from 0 with the end left out, 2 to 7 covers "10001", 9 to 15 covers "Hammer" and
        // 15 to 22 covers "  12.50", so neighbouring fields may share a boundary.
        c.createField("Item", 2, 7, LineType::data, "String");
        c.createField("Name", 9, 15, LineType::data, "String");
        c.createField("Amount", 15, 22, LineType::data, "Number", std::nullopt, std::nullopt, 2);
        // The spaces around the name are deliberate input: the task must end up with "stock_items"
        // without them.
        c.setTableName(" stock_items ");
        reader->footer()->primaryButton()->click();
    };
    whenModal<QDialog>([&](QDialog *dialog) {
        dialog->findChild<ImportDataEditor *>()->setKind(ImportSourceKind::printReport);
        whenModal<ReportReaderScreen>(readReport);
        button(dialog, "importSettings")->click(); // returns once the reader closed
        // These three values are read while the editor is still open and before its Cancel, which
        // shows that finishing the reader stored them, not the editor's Save.
        inputWhileOpen = task(id)->inputData;
        fieldsWhileOpen = task(id)->outputFieldList;
        undoWhileOpen = controller().history().cursor();
        button(dialog, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(inputWhileOpen, "PRINT_REPORT");
    // At this stage each field is stored as Character of length 50, even Amount, which the reader
    // declared as a Number.
    EXPECT_EQ(fieldsWhileOpen, (FieldList{AclField("Item", "Character", 1, 50), AclField("Name", "Character", 2, 50),
                                          AclField("Amount", "Character", 3, 50)}));
    // Definition, fields and table name arrive together as one step, so a single undo would take
    // back the whole report.
    EXPECT_EQ(undoWhileOpen, undoBefore + 1);
    const RaruzazizTask &kept = *task(id);
    EXPECT_EQ(kept.name, "Stock"); // the title is the editor's Save's business
    EXPECT_EQ(kept.inputData, "PRINT_REPORT");
    EXPECT_EQ(kept.outputTableName, "stock_items");
    ASSERT_TRUE(kept.printReportJson.has_value());
    EXPECT_TRUE(kept.printReportJson->contains("\"Amount\""));
    EXPECT_EQ(kept.outputFieldList.size(), 3);
    EXPECT_TRUE(notices.isEmpty()) << notices.join('/').toStdString();
}

// Loads the file in the wizard page the editor opened and saves; the page must be in its flow-task mode.
template <typename Screen>
void saveFromWizard(const QString &file, bool &saveOffered) {
    // The handler runs after this function has returned, so the path is captured by value.
    // saveOffered is captured by reference and must live in the caller until the wizard has
    // closed.
    whenModal<Screen>([file, &saveOffered](Screen *screen) {
        bool loaded = false;
        // Connected before loadPath, so that the signal is not missed even if the load finishes at
        // once.
        const QMetaObject::Connection watch =
            QObject::connect(screen, &Screen::loadFinished, [&loaded] { loaded = true; });
        screen->loadPath(file);
        // Both conditions are needed: the load must have reported its end, and the page must have
        // accepted the result by enabling its button.
        waitFor([&] { return loaded && screen->footer()->primaryButton()->isEnabled(); });
        // The connection writes to a local variable of this handler, so it must not outlive it.
        QObject::disconnect(watch);
        // The label "Save" is the sign of flow-task mode; it is read before the click closes the
        // page.
        saveOffered = screen->footer()->primaryButton()->text() == "Save";
        screen->footer()->primaryButton()->click();
    });
}

// Runs CSV, Parquet and Excel through the same path: choose the kind, open its wizard from the
// editor, save there, then save the editor. Afterwards the task must hold the configuration while
// the database holds no new table.
TEST_F(TaskDetailsDialogTest, ImportDataSettingsOpensEachKindsWizardAndItsSaveReachesTheTask) {
    const QString csv = projects.filePath("orders.csv");
    QFile text(csv);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("id,name\n1,x\n2,y\n");
    text.close();
    const QString parquet = projects.filePath("events.parquet");
    // DuckDB writes the Parquet file itself; its three columns are the field count expected below.
    manager.execute("COPY (SELECT 1 AS id, 'x' AS note, DATE '2024-01-31' AS day) TO '" + parquet +
                    "' (FORMAT PARQUET)");
    const QString xlsx = projects.filePath("Budget.xlsx");
    XlsxSheetData sheet;
    sheet.header = {"Region", "Amount"};
    sheet.rows = {{"North", 12.5}};
    QFile book(xlsx);
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    book.write(writeXlsxSheet(std::nullopt, "Sheet1", sheet).bytes);
    book.close();

    struct Case {
        ImportSourceKind kind;
        // Hides the wizard's type from the loop. It only registers the handler, so it has to be
        // called before the settings button is clicked.
        std::function<void(bool &)> arrangeWizard;
        QString inputData;
        QString tableName;
        qsizetype fieldCount;
        std::function<QString(const RaruzazizTask &)> storedConfig; // the kind's own configuration, if any
    };
    // The table name comes from the file name without its extension: orders.csv gives "orders" and
    // Budget.xlsx gives "Budget". Excel stores just its kind in inputData, so its path is checked
    // in the JSON configuration instead.
    const QList<Case> cases{
        {ImportSourceKind::csv,
         [&](bool &offered) { saveFromWizard<CsvImportScreen>(csv, offered); },
         "CSV|" + csv + "|,",
         "orders",
         2,
         {}},
        {ImportSourceKind::parquet,
         [&](bool &offered) { saveFromWizard<ParquetImportScreen>(parquet, offered); },
         "PARQUET|" + parquet,
         "events",
         3,
         {}},
        {ImportSourceKind::excel, [&](bool &offered) { saveFromWizard<ExcelImportScreen>(xlsx, offered); }, "EXCEL",
         "Budget", 2,
         [](const RaruzazizTask &t) {
             return ExcelImportConfig::fromJsonString(t.excelImportJson.value_or("")).filePath;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(importSourceKindName(c.kind).toStdString());
        test::ModalWatchdog watchdog(20000);
        // Each kind gets a task of its own, so no configuration carries over from the case before.
        const QString id = controller().addTask({.type = "Import Data", .position = {0, 0}, .name = "Source"});
        bool saveOffered = false;
        // Matched by object name, so that the handler acts on the editor's dialog and not on some
        // other QDialog.
        test::whenModalNamed<QDialog>("importDataEditorDialog", [&](QDialog *dialog) {
            dialog->findChild<ImportDataEditor *>()->setKind(c.kind);
            c.arrangeWizard(saveOffered);
            button(dialog, "importSettings")->click(); // returns once the wizard page closed
            button(dialog, "taskEditorSave")->click();
        });
        page->openTaskEditor(id);
        ASSERT_FALSE(watchdog.fired());
        EXPECT_TRUE(saveOffered);
        // The list is not cleared between cases, so a notice raised by one kind also shows up in
        // the checks of the kinds after it.
        EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
        const RaruzazizTask &saved = *task(id);
        EXPECT_EQ(saved.inputData, c.inputData);
        EXPECT_EQ(saved.outputTableName, c.tableName);
        EXPECT_EQ(saved.outputFieldList.size(), c.fieldCount);
        if (c.storedConfig)
            EXPECT_EQ(c.storedConfig(saved), xlsx);
        // count(*) yields one row with one column, hence the two calls to first; zero means that
        // no table of that name exists.
        EXPECT_EQ(manager.query("SELECT count(*) FROM duckdb_tables() WHERE table_name = '" + c.tableName + "'")
                      .first()
                      .values()
                      .first()
                      .toInt(),
                  0); // configured only, nothing imported
    }

    // Google Sheets opens the shared-sheet page in its flow-task mode, over the whole window rather than
    // the editor's small dialog; leaving it keeps the task as it was.
    const QString id = controller().addTask({.type = "Import Data", .position = {0, 0}, .name = "Sheet"});
    QString title, primary;
    QRect covered;
    test::whenModalNamed<QDialog>("importDataEditorDialog", [&](QDialog *dialog) {
        dialog->findChild<ImportDataEditor *>()->setKind(ImportSourceKind::googleSheets);
        whenModal<ExcelImportScreen>([&](ExcelImportScreen *screen) {
            title = screen->windowTitle();
            primary = screen->footer()->primaryButton()->text();
            // Taken while the page is open, for the comparison with the builder window's geometry
            // after the editor has closed.
            covered = screen->geometry();
            screen->footer()->closeButton()->click();
        });
        button(dialog, "importSettings")->click();
        // Leaving the page without a configuration must keep Save off, so the editor can only be
        // cancelled.
        EXPECT_FALSE(button(dialog, "taskEditorSave")->isEnabled());
        button(dialog, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(title, "Import Google Sheets");
    EXPECT_EQ(primary, "Save");
    EXPECT_EQ(covered, page->window()->geometry());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(task(id)->googleSheetsImportJson.has_value());
}

TEST_F(TaskDetailsDialogTest, VisualizationOpensTheChartDialogOnItsSourceTable) {
    const QString source = controller().addTask(
        {.type = "Open Table", .position = {0, 0}, .name = "Sales", .inputData = "Sales", .outputTableName = "Sales"});
    const QString chart = controller().addTask({.type = "Visualization", .position = {200, 0}, .name = "Chart"});
    // The connection is what gives the chart its source table. The undo cursor is read after it,
    // so neither the tasks nor the link count as a change made by the dialog.
    controller().connectTasks(source, chart);
    const int undoBefore = controller().history().cursor();
    bool opened = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        opened = dialog->findChild<VisualizationEditor *>() != nullptr;
        dialog->reject();
    });
    page->openTaskEditor(chart);
    EXPECT_TRUE(opened);
    EXPECT_EQ(task(chart)->inputData, ""); // cancelled: nothing stored
    EXPECT_EQ(controller().history().cursor(), undoBefore);
}

// Without an upstream table the chart stays locked to the one the task will get, and says so.
TEST_F(TaskDetailsDialogTest, AVisualizationWithoutAnUpstreamTableIsLockedToIt) {
    const QString chart = controller().addTask({.type = "Visualization", .position = {200, 0}, .name = "Chart"});
    QStringList texts;
    whenModal<QDialog>([&](QDialog *dialog) {
        // Hidden labels are skipped, since the checks below concern what the user sees, including
        // that the label "Source table *" is not shown.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->isVisible())
                texts << label->text();
        dialog->reject();
    });
    page->openTaskEditor(chart);
    EXPECT_TRUE(texts.contains("Source: (upstream table)")) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains("Source table *"));
    EXPECT_TRUE(texts.contains(
        "The source table \"(upstream table)\" is no longer available. Run the upstream task to generate data."));
}

// Checks how a task type becomes the heading. "Export to Excel" shares the heading of "Export
// Data", an unrecognised type such as "Cross Tab" becomes "Unknown Task - ", and an empty title
// stays empty.
TEST(TaskEditPopupHeader, TypeAndTitle) {
    struct Case {
        const char *type, *title, *typeText;
    };
    const Case cases[] = {
        {"Export Data", "Monthly", "Export Data Task - "},
        {"Export to Excel", "Old", "Export Data Task - "},
        {"Open Table", "", "Open Table Task - "},
        {"Cross Tab", "x", "Unknown Task - "},
    };
    for (const Case &c : cases) {
        TaskEditPopupHeader header(c.type, c.title);
        EXPECT_EQ(header.findChild<QLabel *>("taskEditHeaderType")->text(), c.typeText) << c.type;
        EXPECT_EQ(header.findChild<QLabel *>("taskEditHeaderTitle")->text(), c.title) << c.type;
        EXPECT_TRUE(header.findChild<QLabel *>("taskEditHeaderType")->font().bold());
        EXPECT_TRUE(header.findChild<QLabel *>("taskEditHeaderTitle")->font().italic());
    }
}

} // namespace

namespace {

// Covers both answers to a request for the field flow dialog: with no launcher set, only a notice;
// with one set, the editor closes, the launcher runs, and the editor opens again after the update.
TEST_F(TaskDetailsDialogTest, UpdateFieldFlowClosesTheEditorAndOpensItAgain) {
    const QString id = controller().addTask({.type = "Crosstab", .position = {0, 0}, .name = "Pivot"});
    const TaskEditorEntry &entry = *TaskEditorRegistry::find("Crosstab");
    // The launcher is static and so shared by all sessions. It is cleared here to reach the branch
    // without one, and again at the end because the replacement captures locals of this test.
    TaskEditorSession::setUpdateFieldFlowLauncher({}); // the page's own dialog stands aside here
    {
        TaskEditorSession session(controller(), manager, page.get(), id, entry);
        session.requestUpdateFieldFlow(nullptr);
        EXPECT_EQ(notices, QStringList{"The Update Field Flow dialog is not available yet."});
    }
    QStringList launched;
    TaskEditorSession::setUpdateFieldFlowLauncher(
        [&](QWidget *, const QString &taskId, const std::function<void()> &onFieldsUpdated) {
            launched.append(taskId);
            // Reports the update at once, as if the user had finished the dialog, which is the cue
            // to reopen the editor.
            onFieldsUpdated();
        });
    int opened = 0;
    // Takes the place of the open editor, so that the request has a visible dialog to close.
    QDialog first(page.get());
    TaskEditorSession session(controller(), manager, page.get(), id, entry);
    // Waits for the reopened editor, counts it and cancels it; it must be registered before the
    // request is made.
    whenModal<QDialog>([&](QDialog *dialog) {
        ++opened;
        button(dialog, "taskEditorCancel")->click();
    });
    first.show();
    session.requestUpdateFieldFlow(&first);
    EXPECT_FALSE(first.isVisible());
    // The reopening need not have happened when the request returns, so events are processed until
    // the handler has run.
    ASSERT_TRUE(waitFor([&] { return opened == 1; }));
    EXPECT_EQ(launched, QStringList{id});
    TaskEditorSession::setUpdateFieldFlowLauncher({});
}

} // namespace

// An Export Data step that names no folder fails when the flow runs: the canvas marks it before the run, also after
// the editor saved it so.
TEST_F(TaskDetailsDialogTest, AnExportWithoutAFolderIsMarkedBeforeTheRun) {
    const QString source = controller().addTask(
        {.type = "Open Table", .position = {0, 0}, .name = "Source", .inputData = "Sales", .outputTableName = "Sales"});
    // Saving the source once fills its field list. The export then has upstream fields to work
    // with, and the mark checked below is about the missing folder.
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *editor = dialog->findChild<OpenTableEditor *>();
        ASSERT_TRUE(waitFor([&] { return !editor->isLoading() && !editor->model().fields().isEmpty(); }));
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(source);
    ASSERT_FALSE(task(source)->outputFieldList.isEmpty());
    const QString exportId = controller().addTask({.type = "Export Data", .position = {0, 150}, .name = "Out"});
    controller().connectTasks(source, exportId);
    // Connecting alone already sets the mark, before the export's editor has been opened.
    EXPECT_EQ(task(exportId)->fieldPropagationStatus, kFieldFlowNeedsAttention);
    whenModal<QDialog>([&](QDialog *dialog) {
        EXPECT_EQ(dialog->findChild<QLabel *>("exportFolder")->text(), "No location selected");
        // Simulated mouse and key input goes through the widgets' own event handling; typing also
        // emits textEdited, which QLineEdit::setText does not.
        QTest::mouseClick(button(dialog, "exportFormatCSV"), Qt::LeftButton);
        QTest::keyClicks(dialog->findChild<QLineEdit *>("exportFileName"), "sales");
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(exportId);
    // The "csv|" prefix proves that the save went through, so the mark checked next belongs to the
    // saved settings and is not left over from an editor that refused to save.
    EXPECT_TRUE(task(exportId)->inputData.startsWith("csv|")) << task(exportId)->inputData.toStdString();
    EXPECT_EQ(task(exportId)->fieldPropagationStatus, kFieldFlowNeedsAttention);
}
