// Flows of the ACL mode run end to end: the controller generates the script, puts the stub in the project
// and starts the stand-in for the ACL program, whose status lines drive the task statuses.

#include "acl/acl_project_parser.h"
#include "acl/acl_run_dialogs.h"
#include "acl/acl_script_launcher.h"
#include "builder/builder_controller.h"
#include "importers/excel/excel_import_config.h"
#include "importers/print_report/print_report_json.h"
#include "importers/print_report/report_reader_controller.h"
#include "project/duckdb_manager.h"
#include "text/json.h"

#include "core/acl/acl_standin_support.h"
#include "core/model/qt_print.h"
#include "support/slow_build.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QThread>
#include <deque>
#include <gtest/gtest.h>

namespace kto {
namespace {

class AnsweringDialogs : public BuilderDialogs {
public:
    QStringList messages;
    UnsavedChangesAnswer askUnsavedChanges(const QString &, const QString &) override {
        return UnsavedChangesAnswer::discard;
    }
    std::optional<QString> askNewFlowName() override { return QStringLiteral("Claims review"); }
    std::optional<QString> typedName; // the answer to every name prompt
    std::optional<QString> askName(const NamePrompt &) override { return typedName; }
    bool askStopWhileRunning(bool) override { return true; }
    void showExecutionOrder(const QList<ExecutionOrderRow> &) override {}
    void showMessage(const QString &title, const QString &text) override { messages.append(title + ": " + text); }
};

class ScriptedAclDialogs : public AclRunDialogs {
public:
    QStringList asked;
    AclCodeDialogChoice choice = AclCodeDialogChoice::close;
    QString shownCode;
    std::optional<QString> scriptName;
    bool overwrite = false;
    bool goToSettings = false;
    int settingsOpened = 0;

    bool askGoToSettings(const QString &title, const QString &text) override {
        asked.append(title + ": " + text);
        return goToSettings;
    }
    // Other tests may have an ACL stand-in running at the same moment.
    bool askContinueWhileAclRunning(const QString &) override { return true; }
    AclCodeDialogChoice showGeneratedCode(const QString &code) override {
        shownCode = code;
        return choice;
    }
    std::optional<QString> askScriptName() override { return scriptName; }
    bool askOverwriteScript(const QString &name) override {
        asked.append("overwrite " + name);
        return overwrite;
    }
    void openAclSettings() override { ++settingsOpened; }
};

using S = TaskStatus;

class BuilderControllerAclTest : public testing::AclProjectFixture {
protected:
    DuckDbManager manager;
    AnsweringDialogs dialogs;
    ScriptedAclDialogs aclDialogs;
    std::unique_ptr<BuilderController> page;
    QStringList notices;
    testing::StandinKnobs knobs;
    bool aclProgramRunning = false;
    QString a, b, c;

    void SetUp() override {
        AclProjectFixture::SetUp();
        // Other tests' stand-ins may be running at the same moment; only this test says whether ACL runs.
        AclScriptLauncher::setProcessProbe([this]() -> std::optional<AclProcessInfo> {
            if (!aclProgramRunning)
                return std::nullopt;
            return AclProcessInfo{4242, "ACLWin.exe", "auditor"};
        });
        writeProject(testing::kClaimsProject);
        AppSettings settings;
        settings.aclExecutablePath = testing::installAclStandin(dir.path());
        page = std::make_unique<BuilderController>(AppMode::ACL_Raruzaziz, manager, dialogs, settings);
        page->setAclRunDialogs(&aclDialogs);
        page->setAclPollInterval(std::chrono::milliseconds(20));
        QObject::connect(page.get(), &BuilderController::notice,
                         [this](const QString &text, NoticeTone, int) { notices.append(text); });
        page->openAclProject(project, "Audit");
        page->newFlow();
    }
    void TearDown() override {
        page.reset();
        AclScriptLauncher::setProcessProbe({});
    }

    // Open Table -> Extract -> Summarize.
    void buildFlow(const QString &extractName = QStringLiteral("Task002"), const QString &extractTable = {}) {
        a = page->addTask(
            {.type = "Open Table", .position = {40, 0}, .name = QStringLiteral("Task001"), .inputData = "Claims"});
        b = page->addTask({.type = "Extract Data",
                           .position = {40, 100},
                           .name = extractName,
                           .inputData = "Amount,Vendor",
                           .outputTableName = extractTable});
        c = page->addTask({.type = "Summarize",
                           .position = {40, 200},
                           .name = QStringLiteral("Task003"),
                           .inputData = "Vendor|Amount||1"});
        page->connectTasks(a, b);
        page->connectTasks(b, c);
    }
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > kto::test::slowBuildMs(timeoutMs))
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return true;
    }
    void runAndWait() {
        page->runCode();
        ASSERT_TRUE(waitUntil([&] { return !page->runState().isFlowRunning() && !page->isFileMonitoringActive(); }));
    }
    QList<S> statuses(const QStringList &ids) const {
        QList<S> list;
        for (const QString &id : ids)
            list.append(page->flow().task(id)->status);
        return list;
    }
};

TEST_F(BuilderControllerAclTest, ASuccessfulRunCompletesEveryTask) {
    buildFlow("Claims by vendor", "ByVendor"); // a task name with blanks
    const FieldList fields{AclField("Amount", "NUMERIC", 1, 10, 2), AclField("Vendor", "ASCII", 11, 20)};
    page->editTask(c, [&](RaruzazizTask &task) { task.outputFieldList = fields; });
    knobs.set("KTO_STANDIN_STEP_DELAY_MS", "30");
    knobs.set("KTO_STANDIN_RECORDS", "4");
    page->runCode();
    EXPECT_TRUE(page->runState().isFlowRunning());
    EXPECT_TRUE(page->isFileMonitoringActive());
    ASSERT_TRUE(waitUntil([&] { return !page->runState().isFlowRunning() && !page->isFileMonitoringActive(); }));
    EXPECT_EQ(statuses({a, b, c}), QList<S>({S::completed, S::completed, S::completed}));
    EXPECT_TRUE(notices.contains("ACL script executed successfully.")) << notices.join("\n").toStdString();
    // The project keeps the stub and no flow-script batch; the script file stays for inspection.
    const QString text = QString::fromUtf8(projectText());
    EXPECT_TRUE(text.contains("^BATCH    TamsorScript\n"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("KTO_FlowScript.txt")));
    // The log ACL keeps of the project is listed, though the project file does not name it.
    EXPECT_TRUE(page->session().aclLogNames.contains(QFileInfo(project).completeBaseName() + ".LOG"))
        << page->session().aclLogNames.join(", ").toStdString();
    // Summarize wrote four records of the Claims layout's length; tasks with output fields count them.
    EXPECT_EQ(QFileInfo(dir.filePath("Task003.FIL")).size(), 4 * 30);
    ASSERT_TRUE(page->waitForRecordCounts()); // read on a worker thread
    EXPECT_EQ(page->flow().task(c)->recordsOut, 4);
    EXPECT_EQ(page->flow().task(a)->recordsOut, std::nullopt); // no fields known: nothing to count with
}

TEST_F(BuilderControllerAclTest, AnOutputTableWithABlankIsWrittenUnderTheNameAclTakes) {
    buildFlow("Task002", "High Value");
    EXPECT_EQ(page->flow().task(b)->outputTableName, "High_Value");
    knobs.set("KTO_STANDIN_RECORDS", "3");
    runAndWait();
    const QString script = QString::fromUtf8(testing::readBytes(dir.filePath("KTO_FlowScript.txt")));
    EXPECT_TRUE(script.contains("EXTRACT FIELDS Amount Vendor TO High_Value OPEN\n")) << script.toStdString();
    EXPECT_TRUE(script.contains("\nOPEN High_Value\n")) << script.toStdString(); // the Summarize step reads it
    EXPECT_EQ(QFileInfo(dir.filePath("High_Value.FIL")).size(), 3 * 30);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("High.FIL")));
    EXPECT_EQ(QFileInfo(dir.filePath("Task003.FIL")).size(), 3 * 30);
    EXPECT_EQ(statuses({a, b, c}), QList<S>({S::completed, S::completed, S::completed}));
}

// A run whose program ends with an error keeps the program's words and exit code in view: the notice
// tells the failing task from the tasks that never ran, and the failing task's details keep the error.
TEST_F(BuilderControllerAclTest, AFailedRunKeepsTheProgramsErrorAndTheTaskItStoppedAt) {
    buildFlow();
    const struct {
        const char *failAt, *stderrText, *exitCode;
        QList<S> expected;
        QString failing; // a, b or c by name; empty: none
        const char *notice;
    } cases[] = {
        {"Task002",
         "Error: Expression is invalid at line 24",
         "",
         {S::completed, S::failed, S::notProcessed},
         "b",
         "Error executing ACL script: Error: Expression is invalid at line 24 (exit code 1). ACL stopped at Task002; "
         "not run: Task003."},
        {"Task003",
         "",
         "7",
         {S::completed, S::completed, S::failed},
         "c",
         "Error executing ACL script: Exit code 7. ACL stopped at Task003."},
        // Every line in, yet an error exit: said plainly, not left as an all-green run.
        {"",
         "",
         "5",
         {S::completed, S::completed, S::completed},
         "",
         "Error executing ACL script: Exit code 5. Every step had reported complete before ACL ended with this "
         "error."},
    };
    for (const auto &c2 : cases) {
        SCOPED_TRACE(c2.notice);
        testing::StandinKnobs caseKnobs;
        caseKnobs.set("KTO_STANDIN_FAIL_AT", c2.failAt);
        caseKnobs.set("KTO_STANDIN_STDERR", c2.stderrText);
        caseKnobs.set("KTO_STANDIN_EXIT_CODE", c2.exitCode);
        notices.clear();
        runAndWait();
        EXPECT_EQ(statuses({a, b, c}), c2.expected);
        ASSERT_FALSE(notices.isEmpty());
        EXPECT_EQ(notices.last(), c2.notice) << notices.join("\n").toStdString();
        for (const QString &notice : notices) {
            EXPECT_FALSE(notice.startsWith("ACL ended without reporting")) << notice.toStdString();
            EXPECT_FALSE(notice.startsWith("ACL script executed successfully")) << notice.toStdString();
        }
        EXPECT_EQ(notices.count(c2.notice), 1) << "said once";
        const QString failing = c2.failing == "b" ? b : c2.failing == "c" ? c : QString();
        for (const QString &id : {a, b, c}) {
            if (id == failing) {
                const QString said =
                    c2.stderrText[0] ? QString(c2.stderrText) + " (exit code 1)" : QString("Exit code ") + c2.exitCode;
                EXPECT_EQ(page->aclRunFailureFor(id), said);
            } else {
                EXPECT_EQ(page->aclRunFailureFor(id), std::nullopt);
            }
        }
    }
    // Once the marks are cleared the error goes with them.
    page->clearTaskStatus();
    EXPECT_EQ(page->aclRunFailureFor(c), std::nullopt);
}

TEST_F(BuilderControllerAclTest, TasksWhoseStepsReportNothingAreNotWatched) {
    buildFlow();
    // Types the ACL mode skips write no status line; the run still ends complete.
    const QString chart =
        page->addTask({.type = "Visualization", .position = {40, 300}, .name = QStringLiteral("Task004")});
    const QString python = page->addTask({.type = "Python", .position = {240, 0}, .name = QStringLiteral("Task005")});
    page->connectTasks(c, chart);
    runAndWait();
    EXPECT_EQ(statuses({a, b, c, chart, python}),
              QList<S>({S::completed, S::completed, S::completed, S::notProcessed, S::notProcessed}));
    EXPECT_EQ(notices.last(), "ACL script executed successfully.") << notices.join("\n").toStdString();
    for (const QString &notice : notices)
        EXPECT_FALSE(notice.startsWith("ACL ended without reporting")) << notice.toStdString();
}

TEST_F(BuilderControllerAclTest, DroppedReorderedAndDuplicatedLines) {
    const struct {
        const char *knob;
        QString value;
        QList<S> expected;
    } cases[] = {
        // A missed line in the middle catches up when a later task reports.
        {"KTO_STANDIN_DROP", "Task002", {S::completed, S::completed, S::completed}},
        // The last line missing: nothing reports it, and once ACL has ended it is left not processed.
        {"KTO_STANDIN_DROP", "Task003", {S::completed, S::completed, S::notProcessed}},
        {"KTO_STANDIN_REORDER", "1", {S::completed, S::completed, S::completed}},
        {"KTO_STANDIN_DUPLICATE", "Task001,Task003", {S::completed, S::completed, S::completed}},
    };
    buildFlow();
    for (const auto &c2 : cases) {
        testing::StandinKnobs caseKnobs;
        caseKnobs.set(c2.knob, c2.value);
        notices.clear();
        runAndWait();
        EXPECT_EQ(statuses({a, b, c}), c2.expected) << c2.knob << "=" << c2.value.toStdString();
    }
}

TEST_F(BuilderControllerAclTest, DisabledTasksAndWhatFollowsStayOutOfTheRun) {
    buildFlow();
    const QString d = page->addTask({.type = "Count", .position = {300, 0}, .name = QStringLiteral("Task004")});
    page->editTask(b, [](RaruzazizTask &task) { task.isDisabled = true; });
    const std::optional<QString> script = page->generateAclCodeString();
    ASSERT_TRUE(script);
    EXPECT_TRUE(script->contains("Step 1 -- Task001"));
    EXPECT_TRUE(script->contains("Step 2 -- Task004"));
    EXPECT_FALSE(script->contains("Task002"));
    EXPECT_FALSE(script->contains("Task003"));
    runAndWait();
    EXPECT_EQ(statuses({a, b, c, d}), QList<S>({S::completed, S::notProcessed, S::notProcessed, S::completed}));
}

TEST_F(BuilderControllerAclTest, RefusalsBeforeAnythingStarts) {
    buildFlow();
    AppSettings settings = page->settings();
    settings.aclExecutablePath = QString();
    page->setSettings(settings);
    aclDialogs.goToSettings = true;
    page->runCode();
    EXPECT_EQ(aclDialogs.asked,
              QStringList{"ACL Settings Error: ACL executable path is not set. Please configure it in App Settings."});
    EXPECT_EQ(aclDialogs.settingsOpened, 1);
    EXPECT_FALSE(page->runState().isFlowRunning());

    settings.aclExecutablePath = dir.filePath("gone/aclwin.exe");
    page->setSettings(settings);
    page->runCode();
    EXPECT_TRUE(notices.last().startsWith("Failed to run ACL script: Bad state: aclwin.exe was not found at:\n"))
        << notices.last().toStdString();
    EXPECT_FALSE(page->runState().isFlowRunning());
    EXPECT_FALSE(page->isFileMonitoringActive());
    EXPECT_EQ(page->flow().task(a)->status, S::notProcessed);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("args.txt")));
}

// While ACL runs the canvas flow, a new flow and a second run are refused with their reason, and the
// run keeps Run disabled until ACL has ended.
TEST_F(BuilderControllerAclTest, ANewFlowOrASecondRunDuringARunIsRefusedAndTheRunGoesOn) {
    buildFlow();
    knobs.set("KTO_STANDIN_STEP_DELAY_MS", "400");
    page->runCode();
    ASSERT_TRUE(page->isAclRunInProgress());
    const QString flowName = page->flow().flowName.value_or(QString());

    page->newFlow();
    EXPECT_EQ(notices.last(), "A flow or SQL script is still running. Stop it before starting a new flow.");
    EXPECT_EQ(page->flow().tasks.size(), 3);
    EXPECT_EQ(page->flow().flowName.value_or(QString()), flowName);

    page->runAclScript(); // "Run Script in ACL"
    EXPECT_EQ(notices.last(), "ACL is still running the flow \"" + flowName +
                                  "\" of this project. Wait for it to finish before starting another run.");
    EXPECT_TRUE(page->runState().isFlowRunning());
    EXPECT_FALSE(page->runState().canRun());

    ASSERT_TRUE(waitUntil([&] { return !page->runState().isFlowRunning() && !page->isFileMonitoringActive(); }));
    EXPECT_EQ(statuses({a, b, c}), QList<S>({S::completed, S::completed, S::completed}));
}

TEST_F(BuilderControllerAclTest, AScriptOfTheProjectRunsByName) {
    const QString argsFile = dir.filePath("args.txt");
    knobs.set("KTO_STANDIN_ARGS_FILE", argsFile);
    page->runAclScriptByName("Month End");
    ASSERT_TRUE(waitUntil([&] { return !page->isAclRunInProgress(); }));
    EXPECT_TRUE(notices.contains("ACL script \"Month End\" executed successfully")) << notices.join("\n").toStdString();
    EXPECT_EQ(QString::fromUtf8(testing::readBytes(argsFile)).split('\n').value(2), "/bMonth End");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("KTO_Status.log"))); // no status log is watched
    knobs.set("KTO_STANDIN_EXIT_CODE", "4");
    knobs.set("KTO_STANDIN_STDERR", "Table Claims not found");
    page->runAclScriptByName("Month End");
    ASSERT_TRUE(waitUntil([&] { return !page->isAclRunInProgress(); }));
    EXPECT_EQ(notices.last(), "Error executing ACL script \"Month End\": Table Claims not found");
}

TEST_F(BuilderControllerAclTest, AnExcelSheetIsImportedThroughAcl) {
    ExcelImportConfig config;
    config.filePath = "C:\\Data\\Vendors.xlsx";
    config.sheetName = "Data";
    config.tableName = "Vendor List";
    config.useFirstRowAsHeader = true;
    page->runAclExcelImport(config);
    ASSERT_TRUE(waitUntil([&] { return !page->isAclRunInProgress(); }));
    const QString script = QString::fromUtf8(testing::readBytes(dir.filePath("KTO_FlowScript.txt")));
    EXPECT_TRUE(
        script.endsWith("SET FOLDER /QuindleRaruzaziz\n\nCLOSE SECONDARY\nIMPORT EXCEL TO Vendor_List "
                        "\"Vendor_List.fil\" FROM \"C:/Data/Vendors.xlsx\" TABLE \"Data$\" KEEPTITLE STARTLINE 1 "
                        "ALLFIELDS OPEN\n\nQUIT\n"))
        << script.toStdString();
    EXPECT_EQ(notices, QStringList{"Excel import script ran. Sidebar refreshed."});
    EXPECT_TRUE(page->session().aclTableNames.contains("Vendor_List"));

    // A run that ends well but leaves no table behind says so.
    {
        testing::StandinKnobs skip;
        skip.set("KTO_STANDIN_SKIP_IMPORT", "1");
        ExcelImportConfig unread = config;
        unread.tableName = "Q1 Payments";
        page->runAclExcelImport(unread);
        ASSERT_TRUE(waitUntil([&] { return !page->isAclRunInProgress(); }));
        EXPECT_EQ(notices.last(),
                  "ACL did not create the table \"Q1_Payments\": the project has no such table after the import.");
    }
    knobs.set("KTO_STANDIN_EXIT_CODE", "2");
    page->runAclExcelImport(config);
    ASSERT_TRUE(waitUntil([&] { return !page->isAclRunInProgress(); }));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(), "ACL script finished with exit code 2");

    // While ACL itself runs, the import is refused before anything is written.
    aclProgramRunning = true;
    const qsizetype noticesBefore = notices.size();
    page->runAclExcelImport(config);
    EXPECT_FALSE(page->isAclRunInProgress());
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.messages.last().startsWith("ACL Must Be Closed: ")) << dialogs.messages.last().toStdString();
    EXPECT_EQ(notices.size(), noticesBefore);
    aclProgramRunning = false;

    // A script that cannot be written beside the project fails the import, said once.
    QFile::remove(dir.filePath("KTO_FlowScript.txt"));
    QDir(dir.path()).mkdir("KTO_FlowScript.txt");
    page->runAclExcelImport(config);
    EXPECT_TRUE(notices.last().startsWith("Import failed: ")) << notices.last().toStdString();
    EXPECT_FALSE(page->isAclRunInProgress());
}

// The reader's definition becomes its IMPORT PRINT command run in ACL; a definition that cannot be made
// into one does not start a run and hands its reason back, so the reader can stay open with it.
TEST_F(BuilderControllerAclTest, APrintReportIsImportedThroughAclOrTellsWhyItCouldNot) {
    const QString report = testing::writeBytes(dir.filePath("stock.txt"), "Stock list\n  10001  Widget   12.50\n");
    ReportReaderController definition;
    definition.loadReportFromText(QString::fromUtf8(testing::readBytes(report)), report);
    definition.setTableName("Stock");
    definition.addFilter({LineType::data, 2, "10001", MatchType::numeric});
    definition.createField("Item", 2, 7, LineType::data, "Number");
    const QString json = generatePrintReportJson(definition);

    QString failure;
    ASSERT_TRUE(page->runAclPrintReportImport(json, &failure));
    ASSERT_TRUE(waitUntil([&] { return !page->isAclRunInProgress(); }));
    const QString script = QString::fromUtf8(testing::readBytes(dir.filePath("KTO_FlowScript.txt")));
    EXPECT_TRUE(script.contains("SET FOLDER /QuindleRaruzaziz\n\nIMPORT PRINT TO Stock \"C:/ACL/Stock.FIL\" FROM \"" +
                                report + "\" 0 RECORD \"Detail\""))
        << script.toStdString();
    EXPECT_TRUE(script.trimmed().endsWith("\nQUIT")) << script.toStdString();
    EXPECT_EQ(notices.last(), "Print report imported successfully. Sidebar refreshed.");
    EXPECT_TRUE(page->session().aclTableNames.contains("Stock"));
    EXPECT_TRUE(failure.isEmpty());

    QFile::remove(report);
    const qsizetype noticesBefore = notices.size();
    EXPECT_FALSE(page->runAclPrintReportImport(json, &failure));
    EXPECT_EQ(failure, "Import failed: Exception: Report file not found: " + report);
    EXPECT_EQ(notices.size(), noticesBefore); // said once, by the caller
    EXPECT_FALSE(page->isAclRunInProgress());

    // Without a place to put the reason, the page's notice says it.
    EXPECT_FALSE(page->runAclPrintReportImport(json));
    EXPECT_EQ(notices.last(), "Import failed: Exception: Report file not found: " + report);
}

TEST_F(BuilderControllerAclTest, GenerateAclCodeShowsAndSavesTheScriptWithoutStatusSteps) {
    buildFlow();
    aclDialogs.choice = AclCodeDialogChoice::saveAsScript;
    aclDialogs.scriptName = "Month End";
    page->generateAclCode();
    EXPECT_TRUE(aclDialogs.shownCode.contains("SUMMARIZE ON Vendor SUBTOTAL Amount TO Task003 PRESORT OPEN"));
    EXPECT_FALSE(aclDialogs.shownCode.contains("EXECUTE"));
    // The existing script of that name is kept when the user does not overwrite it.
    EXPECT_EQ(aclDialogs.asked, QStringList{"overwrite Month End"});
    EXPECT_EQ(AclProjectParser::getScriptContent(project, "Month End"), "OPEN Claims\n");
    aclDialogs.overwrite = true;
    page->generateAclCode();
    EXPECT_TRUE(AclProjectParser::getScriptContent(project, "Month End")
                    ->contains("EXTRACT FIELDS Amount Vendor TO Task002 OPEN"));
    EXPECT_TRUE(notices.contains("Script \"Month End\" saved successfully"));
    EXPECT_TRUE(page->session().aclScriptNames.contains("Month End"));

    page->clearAfterProjectClosed();
    page->generateAclCode();
    EXPECT_EQ(notices.last(), "Error generating ACL code: Exception: No tasks to generate code from");
}

// A reopened flow's Open Table reads its fields from the project's layout, so it is not marked as
// needing attention; a flow stored without the fields (written elsewhere) gets them the same way.
TEST_F(BuilderControllerAclTest, AReopenedFlowsOpenTableHasItsTableFields) {
    buildFlow();
    dialogs.typedName = "Claims review";
    ASSERT_TRUE(page->saveFlow());
    Json document = AclProjectParser::decodeFlowJsonString(*AclProjectParser::getFlowJson(project, "Claims review"));
    for (Json &task : document["tasks"])
        task.erase("outputFieldList");
    ASSERT_TRUE(AclProjectParser::saveFlow(project, "Bare", QString::fromStdString(document.dump())));
    for (const char *name : {"Claims review", "Bare"}) {
        page->newFlow();
        ASSERT_TRUE(page->loadFlowFromAclFile(name)) << name;
        const RaruzazizTask *open = page->flow().task(a);
        ASSERT_NE(open, nullptr) << name;
        QStringList fields;
        for (const AclField &field : open->getOutputFields())
            fields << field.name();
        EXPECT_EQ(fields, QStringList({"Amount", "Vendor"})) << name;
        EXPECT_EQ(open->fieldPropagationStatus, kFieldFlowComplete) << name;
        EXPECT_EQ(page->flow().task(b)->fieldPropagationStatus, kFieldFlowComplete) << name;
    }
}

} // namespace
} // namespace kto

namespace kto {
namespace {

TEST_F(BuilderControllerAclTest, TheTableListLeavesOutTheFlowsWorkingTables) {
    writeProject(testing::kClaimsProject + "^LAYOUT   Task002   30 D.T,\nAmount NUMERIC 1 10 2\n"
                                           "^LAYOUT   t_temp_join   30 D.T,\nAmount NUMERIC 1 10 2\n"
                                           "^LAYOUT   TASKS_1   30 D.T,\nAmount NUMERIC 1 10 2\n"
                                           "^LAYOUT   Vendors   30 D.T,\nAmount NUMERIC 1 10 2\n");
    page->loadAclProjectData();
    EXPECT_EQ(page->session().aclTableNames, (QStringList{"Claims", "Vendors"}));
}

} // namespace
} // namespace kto

namespace kto {
namespace {

TEST_F(BuilderControllerAclTest, AFlowIsNotSavedWhileAclHoldsTheProject) {
    buildFlow();
    dialogs.typedName = "Claims review";
    const QByteArray before = projectText();
    const QString workingCopy = project.left(project.size() - 1); // "x.ACL" -> "x.AC"
    {
        QFile held(workingCopy);
        ASSERT_TRUE(held.open(QIODevice::WriteOnly));
        held.write(before);
    }
    EXPECT_FALSE(page->saveFlow());
    EXPECT_EQ(notices.last(), "The flow was not saved: ACL Zivavador has the project open (" +
                                  QFileInfo(workingCopy).fileName() +
                                  " exists), and would overwrite it when it closes. Close the project in ACL "
                                  "Zivavador, then save the flow again.");
    EXPECT_EQ(projectText(), before);
    EXPECT_FALSE(page->flow().saved);
    // Once ACL has closed the project the same save goes through.
    ASSERT_TRUE(QFile::remove(workingCopy));
    EXPECT_TRUE(page->saveFlow());
    EXPECT_TRUE(AclProjectParser::getFlowJson(project, "Claims review").has_value());
}

} // namespace
} // namespace kto

namespace kto {
namespace {

// "Don't Save" puts the stored flow back on the canvas; when it cannot be read back the emptied canvas
// loses the flow's name, so Ctrl+S asks for one instead of writing the empty flow over the stored one.
TEST_F(BuilderControllerAclTest, DiscardedEditsNeverReachTheStoredFlow) {
    for (const bool storedFlowGone : {false, true}) {
        SCOPED_TRACE(storedFlowGone ? "stored flow gone" : "stored flow readable");
        page->newFlow();
        buildFlow();
        dialogs.typedName = "Claims review";
        ASSERT_TRUE(page->saveFlow());
        page->addTask(
            {.type = "Open Table", .position = {300, 0}, .name = QStringLiteral("Task004"), .inputData = "Claims"});
        ASSERT_FALSE(page->flow().saved);
        QString stored = *AclProjectParser::getFlowJson(project, "Claims review");
        if (storedFlowGone) {
            // Another flow keeps its place in the file; only the open one is missing.
            ASSERT_TRUE(AclProjectParser::saveFlow(project, "Other", stored));
            ASSERT_TRUE(AclProjectParser::deleteFlow(project, "Claims review"));
        }
        ASSERT_EQ(page->checkUnsavedChangesBeforeSwitch(), UnsavedChangesAnswer::discard);
        EXPECT_TRUE(page->flow().saved);
        EXPECT_EQ(page->flow().tasks.size(), storedFlowGone ? 0 : 3);
        EXPECT_EQ(page->flow().flowName, storedFlowGone ? std::nullopt : std::optional<QString>("Claims review"));

        dialogs.typedName.reset(); // a name question is answered with Cancel
        page->addTask(
            {.type = "Open Table", .position = {300, 0}, .name = QStringLiteral("Task005"), .inputData = "Claims"});
        const bool saved = page->saveFlow();
        EXPECT_EQ(saved, !storedFlowGone) << "only the reloaded flow saves without a name";
        if (storedFlowGone) {
            EXPECT_FALSE(AclProjectParser::getFlowJson(project, "Claims review").has_value());
            EXPECT_EQ(*AclProjectParser::getFlowJson(project, "Other"), stored);
        } else {
            const Json document =
                AclProjectParser::decodeFlowJsonString(*AclProjectParser::getFlowJson(project, "Claims review"));
            EXPECT_EQ(document["tasks"].size(), 4u) << "the reloaded three tasks and the new one";
        }
        AclProjectParser::deleteFlow(project, "Other");
        AclProjectParser::deleteFlow(project, "Claims review");
    }
}

} // namespace
} // namespace kto
