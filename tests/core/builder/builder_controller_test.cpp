// Scenarios of the builder page's controller on a real project file: the user's path through new flows,
// edits, saves, reloads, the unsaved-changes question and runs, with the dialogs answered by the test.

#include "../alteryx/alteryx_test_support.h"
#include "../project/project_fixture.h"
#include "alteryx/alteryx_to_kto_workflow.h"
#include "builder/builder_controller.h"
#include "builder/builder_sql_text.h"
#include "runner/generated_sql.h"
#include "runner/script_run.h"
#include "platform/user_folders.h"
#include "project/duckdb_manager.h"
#include "project/kto_project_open_support.h"
#include "project/table_metadata_registry.h"
#include "model/settings/app_settings.h"
#include "editors/task_edit_apply.h"
#include "model/codecs/cleanse_fields_config.h"
#include "model/codecs/comments_stand_in.h"
#include "sqlgen/extract_append.h"
#include "support/engine_gate.h"
#include "support/korvel_process.h"
#include "support/slow_build.h"
#include "support/test_files.h"
#include "xlsx/xlsx_workbook_writer.h"
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <deque>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

class ScriptedDialogs : public BuilderDialogs {
public:
    std::deque<UnsavedChangesAnswer> unsavedAnswers;
    std::deque<std::optional<QString>> names; // new-flow and Save As names, in the order asked
    bool stopWhileRunning = true;
    QStringList asked; // every question, in order
    QList<QList<ExecutionOrderRow>> executionOrders;
    QStringList messages;

    UnsavedChangesAnswer askUnsavedChanges(const QString &item, const QString &verb) override {
        asked.append("unsaved: " + item + " / " + verb);
        EXPECT_FALSE(unsavedAnswers.empty()) << "unexpected unsaved-changes question";
        if (unsavedAnswers.empty())
            return UnsavedChangesAnswer::cancel;
        const UnsavedChangesAnswer answer = unsavedAnswers.front();
        unsavedAnswers.pop_front();
        return answer;
    }
    std::optional<QString> askNewFlowName() override { return nextName("new flow"); }
    std::optional<QString> askName(const NamePrompt &prompt) override { return nextName(prompt.title); }
    bool askStopWhileRunning(bool exiting) override {
        asked.append(exiting ? "stop and exit" : "stop and close");
        return stopWhileRunning;
    }
    void showExecutionOrder(const QList<ExecutionOrderRow> &rows) override { executionOrders.append(rows); }
    void showMessage(const QString &title, const QString &text) override { messages.append(title + ": " + text); }
    QStringList failures;
    QList<std::optional<int>> failedStatements; // the statement each failure names
    void showRunFailure(const ScriptFailureReport &report) override {
        failures.append(report.formattedError);
        failedStatements.append(report.failedStatementNumber);
    }

private:
    std::optional<QString> nextName(const QString &what) {
        asked.append(what);
        EXPECT_FALSE(names.empty()) << "unexpected name question: " << what.toStdString();
        if (names.empty())
            return std::nullopt;
        auto name = names.front();
        names.pop_front();
        return name;
    }
};

class BuilderControllerTest : public ProjectFixture {
protected:
    ScriptedDialogs dialogs;
    std::unique_ptr<BuilderController> page;
    QStringList notices;

    void SetUp() override {
        ProjectFixture::SetUp();
        manager.execute(
            "CREATE TABLE Sales AS SELECT * FROM (VALUES (1, 5), (1, 20), (2, 30), (3, 40)) v(CustomerID, Amount)");
        page = newPage();
        ASSERT_TRUE(page->openProject(path));
        notices.clear();
    }
    void TearDown() override { page.reset(); }

    std::unique_ptr<BuilderController> newPage() {
        auto controller = std::make_unique<BuilderController>(AppMode::Quindle, manager, dialogs);
        controller->setRunWatchInterval(std::chrono::milliseconds(20));
        QObject::connect(controller.get(), &BuilderController::notice,
                         [this](const QString &text, NoticeTone, int) { notices.append(text); });
        return controller;
    }

    // Delivers events until the condition holds; false after the timeout.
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
    void runAndWait(const std::function<void()> &start, int timeoutMs = 20000) {
        start();
        ASSERT_TRUE(waitUntil([&] { return !page->runState().isFlowRunning(); }, timeoutMs));
    }

    QString newFlow(const QString &name) {
        dialogs.names.push_back(name);
        page->newFlow();
        return page->flow().flowId.value_or(QString());
    }
    QString openTable(const QString &table, double y = 0) {
        return page->addTask(
            {.type = "Open Table", .position = {40, y}, .name = table, .inputData = table, .outputTableName = table});
    }
    QString extract(const QString &name, const QString &filter, const QString &output, double y = 100) {
        return page->addTask({.type = "Extract Data",
                              .position = {240, y},
                              .name = name,
                              .inputData = "CustomerID,Amount",
                              .filter = filter,
                              .outputTableName = output});
    }
    TaskStatus status(const QString &id) const { return page->flow().task(id)->status; }
    // Each row's cells joined by "|", NULL as "NULL".
    QStringList rows(const QString &sql) {
        QStringList out;
        for (const ResultRow &row : manager.query(sql)) {
            QStringList cells;
            for (const QVariant &value : row.values())
                cells << (value.isNull() ? QString("NULL") : value.toString());
            out << cells.join('|');
        }
        return out;
    }
    // A converted workflow imported as a flow, run unattended by the batch binary, and what it must give.
    struct ConvertedRun {
        const char *flow;
        AlteryxToKtoResult result;
        int exitCode;
        QList<std::pair<QString, QStringList>> outputs; // query and the rows the tool gives
        const char *stop;                               // what the failing run says
    };
    // Each run ends as the case says, "completed successfully" only with exit code 0; then each output holds
    // the tool's rows.
    template <std::size_t N>
    void runConvertedUnattended(const ConvertedRun (&cases)[N]) {
        for (const auto &c : cases)
            ASSERT_TRUE(page->importConvertedAlteryxWorkflow(c.result, c.flow)) << c.flow;
        page.reset();
        manager.closeProject();
        for (const auto &c : cases) {
            SCOPED_TRACE(c.flow);
            test::KorvelProcess batch(dir.path(), test::KorvelProcess::Kind::batch,
                                      {path, "--run-flow", c.flow, "--batch"});
            EXPECT_EQ(batch.finish(), c.exitCode) << batch.output().toStdString();
            EXPECT_EQ(batch.output().contains("completed successfully"), c.exitCode == 0)
                << batch.output().toStdString();
            if (*c.stop)
                EXPECT_TRUE(batch.output().contains(c.stop)) << batch.output().toStdString();
        }
        manager.openProject(path);
        for (const auto &c : cases)
            for (const auto &[sql, expected] : c.outputs)
                EXPECT_EQ(rows(sql), expected) << c.flow << ": " << sql.toStdString();
    }
    QStringList taskNames() const {
        QStringList names;
        for (const RaruzazizTask &task : page->flow().tasks)
            names.append(task.name);
        return names;
    }
    QString storedFlowJson(const QString &flowId) {
        return scalar("SELECT flow_json FROM kto_meta.flows WHERE flow_id = ?", {flowId}).toString();
    }
    qint64 flowRows() { return scalar("SELECT count(*) FROM kto_meta.flows").toLongLong(); }
    bool tableExists(const QString &name) {
        return scalar("SELECT count(*) FROM duckdb_tables() WHERE table_name = ?", {name}).toLongLong() > 0;
    }
};

TEST_F(BuilderControllerTest, NewFlowTasksSaveAndReloadOnAFreshPage) {
    const QString flowId = newFlow("Sales review");
    ASSERT_FALSE(flowId.isEmpty());
    EXPECT_EQ(notices.last(), "Flow \"Sales review\" created");
    EXPECT_TRUE(page->flow().saved);
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::viewFlow);
    EXPECT_EQ(flowRows(), 1);

    const QString sales = openTable("Sales");
    const QString big = page->addTask({.type = "Extract Data", .position = {240, 0}});
    EXPECT_EQ(page->flow().task(big)->name, "Task001");
    EXPECT_EQ(page->connectTasks(sales, big), BuilderFlow::ConnectRefusal::none);
    EXPECT_EQ(page->connectTasks(big, sales), BuilderFlow::ConnectRefusal::reverseExists);
    EXPECT_FALSE(page->flow().saved);
    // The Open Table task read its table's columns, and the connection carried them on.
    EXPECT_EQ(page->flow().task(sales)->outputFieldList.size(), 2);
    EXPECT_EQ(page->flow().task(big)->getPrimaryInputFields().size(), 2);
    page->setFlowGroups(
        Json::parse(R"([{"id":"grp_1","name":"Loop","memberTaskIds":[")" + big.toStdString() + R"("]}])"));

    ASSERT_TRUE(page->saveFlow());
    EXPECT_EQ(notices.last(), "Workflow \"Sales review\" updated successfully");
    EXPECT_TRUE(page->flow().saved);
    EXPECT_FALSE(page->canUndo()); // the saved state is the new baseline
    EXPECT_EQ(flowRows(), 1);

    auto other = newPage();
    ASSERT_TRUE(other->openProject(path));
    ASSERT_EQ(other->session().flows.size(), 1);
    ASSERT_TRUE(other->loadFlowFromQuindle(other->session().flows.first()));
    EXPECT_EQ(other->flow().flowId, flowId);
    EXPECT_EQ(other->flow().flowName, "Sales review");
    ASSERT_EQ(other->flow().tasks.size(), 2);
    EXPECT_EQ(other->flow().connections, page->flow().connections);
    EXPECT_EQ(other->flow().task(big)->inputConnections, QStringList{sales});
    EXPECT_EQ(other->flow().groups, page->flow().groups);
    EXPECT_EQ(other->flow().taskCounter, 2);
    EXPECT_TRUE(other->flow().saved);
    // The loaded Open Table task has its table's fields again, and they reached the Extract task.
    EXPECT_EQ(other->flow().task(big)->getPrimaryInputFields().size(), 2);
}

TEST_F(BuilderControllerTest, FirstSaveOfAnUnnamedCanvasStoresOneRowAndLaterSavesUpdateIt) {
    openTable("Sales");
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::viewFlow);
    ASSERT_TRUE(page->saveFlow());
    EXPECT_EQ(page->flow().flowName, "Untitled Workflow");
    ASSERT_TRUE(page->flow().flowId);
    extract("Big", "Amount > 10", "Big");
    ASSERT_TRUE(page->saveFlow());
    EXPECT_EQ(flowRows(), 1);
    EXPECT_EQ(Json::parse(storedFlowJson(*page->flow().flowId).toStdString())["tasks"].size(), 2u);

    // Save As stores a second row under the new name and the page moves to it.
    const QString first = *page->flow().flowId;
    dialogs.names.push_back(QString("Copy of sales"));
    ASSERT_TRUE(page->saveFlowAs());
    EXPECT_EQ(flowRows(), 2);
    EXPECT_NE(page->flow().flowId, first);
    EXPECT_EQ(page->flow().flowName, "Copy of sales");
    dialogs.names.push_back(std::nullopt); // cancelled: nothing written, the page keeps its flow
    EXPECT_FALSE(page->saveFlowAs());
    EXPECT_EQ(flowRows(), 2);
    EXPECT_EQ(page->flow().flowName, "Copy of sales");
}

// Flow A is stored with one task and edited (a second task, unsaved); then the user opens flow B.
TEST_F(BuilderControllerTest, EachAnswerToTheUnsavedChangesQuestion) {
    struct Case {
        UnsavedChangesAnswer answer;
        bool opensB;
        int storedTasksOfA; // after the question, and after opening A again
    };
    for (const Case &c : {Case{UnsavedChangesAnswer::cancel, false, 1}, Case{UnsavedChangesAnswer::discard, true, 1},
                          Case{UnsavedChangesAnswer::save, true, 2}}) {
        SCOPED_TRACE(unsavedChangesAnswerText(c.answer).toStdString());
        manager.execute("DELETE FROM kto_meta.flows");
        page = newPage();
        ASSERT_TRUE(page->openProject(path));
        const QString b = newFlow("B");
        const QString a = newFlow("A");
        openTable("Sales");
        ASSERT_TRUE(page->saveFlow());
        extract("Big", "Amount > 10", "Big");
        ASSERT_FALSE(page->flow().saved);

        dialogs.asked.clear();
        dialogs.unsavedAnswers.push_back(c.answer);
        EXPECT_EQ(page->loadFlowFromQuindle(b), c.opensB);
        EXPECT_EQ(dialogs.asked, QStringList{"unsaved: flow \"A\" / switching"});
        EXPECT_EQ(Json::parse(storedFlowJson(a).toStdString())["tasks"].size(), std::size_t(c.storedTasksOfA));
        if (!c.opensB) {
            EXPECT_EQ(page->flow().flowId, a);
            EXPECT_EQ(taskNames(), (QStringList{"Sales", "Big"}));
            EXPECT_FALSE(page->flow().saved);
            continue;
        }
        EXPECT_EQ(page->flow().flowId, b);
        EXPECT_TRUE(page->flow().tasks.isEmpty());
        ASSERT_TRUE(page->loadFlowFromQuindle(a)); // saved: no question
        EXPECT_EQ(page->flow().tasks.size(), c.storedTasksOfA);
    }
}

TEST_F(BuilderControllerTest, DontSaveReallyDiscardsSoALaterSaveCannotBringTheEditsBack) {
    const QString a = newFlow("A");
    openTable("Sales");
    ASSERT_TRUE(page->saveFlow());
    extract("Big", "Amount > 10", "Big");

    // Exiting asks, the user discards and then cancels the exit elsewhere: the canvas is the stored flow.
    dialogs.unsavedAnswers.push_back(UnsavedChangesAnswer::discard);
    EXPECT_EQ(page->checkUnsavedChangesBeforeSwitch("exiting"), UnsavedChangesAnswer::discard);
    EXPECT_EQ(taskNames(), QStringList{"Sales"});
    EXPECT_TRUE(page->flow().saved);
    EXPECT_EQ(page->flow().flowId, a);
    ASSERT_TRUE(page->saveFlow());
    EXPECT_EQ(Json::parse(storedFlowJson(a).toStdString())["tasks"].size(), 1u);

    // A canvas that was never stored is emptied.
    auto fresh = newPage();
    fresh->addTask({.type = "Open Table", .position = {0, 0}, .inputData = "Sales"});
    dialogs.unsavedAnswers.push_back(UnsavedChangesAnswer::discard);
    EXPECT_EQ(fresh->checkUnsavedChangesBeforeSwitch(), UnsavedChangesAnswer::discard);
    EXPECT_TRUE(fresh->flow().tasks.isEmpty());
}

// A converted workflow as the user imports and runs it: the typed Text Input gets each column once, keeps its
// empty cells in place and arrives typed, so arithmetic on it runs; a tool without a task of its own stops
// the run until it is accepted as a pass-through, and then passes its input through, also to a step that
// reads only its own upstream table, wherever it stands in the list.
TEST_F(BuilderControllerTest, AnImportedTypedTextInputRunsThroughAStandInIntoSortAndCrosstab) {
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(test::convertFixture("text_input_chain.yxmd"), "Targets"));
    EXPECT_EQ(rows("SELECT column_name || ':' || data_type FROM information_schema.columns "
                   "WHERE table_name = 'Task001_Targets' ORDER BY ordinal_position"),
              QStringList({"Region:VARCHAR", "Target:BIGINT", "Note:VARCHAR"}));
    EXPECT_EQ(rows("SELECT * FROM Task001_Targets ORDER BY rowid"),
              QStringList({"East|10|first", "|20|second", " |NULL|third"})); // a blank cell keeps its blank
    runAndWait([&] { page->runCode(); });
    EXPECT_EQ(status("Task002"), TaskStatus::failed);
    page->editTask("Task002", [](RaruzazizTask &task) {
        task.inputData = CommentsStandIn::withPassThroughAccepted(task.inputData, true);
    });
    dialogs.failures.clear();
    runAndWait([&] { page->runCode(); });
    EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
    EXPECT_EQ(rows("SELECT Note, \"Double\" FROM Task004_Targets"),
              QStringList({"second|40", "first|20", "third|NULL"}));
    EXPECT_EQ(rows("SELECT Region, \"first\", \"second\" FROM Task005_Targets ORDER BY Region"),
              QStringList({"|NULL|40", " |NULL|NULL", "East|20|NULL"}));
}

// An export without a folder of its own would write into whatever folder the program was started in, where
// nobody finds it, while the run reported success.
TEST_F(BuilderControllerTest, AnExportWithNoLocationSelectedFailsItsTaskUntilAFolderIsChosen) {
    // The program's folder for this test is a fresh one, where a faulty run would leave its file.
    QTemporaryDir startFolder;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(startFolder.path()));
    const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
    newFlow("Out");
    const QString sales = openTable("Sales");
    const QString out =
        page->addTask({.type = "Export Data", .position = {240, 0}, .name = "Export", .inputData = "csv|Output||"});
    page->connectTasks(sales, out);
    runAndWait([&] { page->runCode(); });
    EXPECT_EQ(status(out), TaskStatus::failed);
    ASSERT_EQ(dialogs.failures.size(), 1);
    EXPECT_TRUE(dialogs.failures[0].contains(
        "Export Data Export: no export location is selected for \"Output.csv\" — choose the folder to write to in "
        "the task before running."))
        << dialogs.failures[0].toStdString();
    EXPECT_TRUE(QDir(startFolder.path()).isEmpty());

    page->editTask(out, [&](RaruzazizTask &task) { task.inputData = "csv|" + dir.filePath("Output") + "||"; });
    runAndWait([&] { page->continueIncompleteFlow(); });
    EXPECT_EQ(status(out), TaskStatus::completed);
    EXPECT_TRUE(QFile::exists(dir.filePath("Output.csv")));
}

// Every format writes into a folder that does not exist yet, as the workbook export always did, and a
// bare "*" as the field list is every field, as an empty one is.
TEST_F(BuilderControllerTest, EveryExportFormatCreatesItsFolderAndReadsAStarAsEveryField) {
    const struct {
        const char *token;
        const char *fields;
        const char *extension;
    } cases[] = {{"csv", "*", ".csv"}, {"parquet", "*", ".parquet"},      {"excel", "*", ".xlsx"},
                 {"csv", "", ".csv"},  {"parquet", "Amount", ".parquet"}, {"excel", "", ".xlsx"}};
    newFlow("Out");
    const QString sales = openTable("Sales");
    const QString out = page->addTask({.type = "Export Data", .position = {240, 0}, .name = "Export"});
    page->connectTasks(sales, out);
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(QString("%1 fields '%2'").arg(c.token, c.fields).toStdString());
        const QString stem = dir.filePath(QString("new%1/deeper/Out").arg(n++));
        page->editTask(
            out, [&](RaruzazizTask &task) { task.inputData = QString("%1|%2|%3|").arg(c.token, stem, c.fields); });
        dialogs.failures.clear();
        runAndWait([&] { page->runCode(); });
        EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
        EXPECT_EQ(status(out), TaskStatus::completed);
        EXPECT_TRUE(QFile::exists(stem + c.extension));
    }
    EXPECT_EQ(rows("SELECT count(*) FROM read_csv('" + dir.filePath("new0/deeper/Out.csv") + "')"), QStringList{"4"});
}

// A NUL byte would cut the file name short where the engine or the file system reads it.
TEST_F(BuilderControllerTest, AnExportFileNameHoldingANulByteWritesNoFile) {
    newFlow("Nul");
    const QString sales = openTable("Sales");
    const QString out = page->addTask({.type = "Export Data", .position = {240, 0}, .name = "Export"});
    page->connectTasks(sales, out);
    for (const QString token : {"csv", "parquet", "excel"}) {
        SCOPED_TRACE(token.toStdString());
        const QString folder = dir.filePath(token + "-nul");
        ASSERT_TRUE(QDir().mkpath(folder));
        page->editTask(
            out, [&](RaruzazizTask &task) { task.inputData = token + "|" + folder + "/a" + QChar(u'\0') + "b||"; });
        dialogs.failures.clear();
        runAndWait([&] { page->runCode(); });
        EXPECT_EQ(status(out), TaskStatus::failed);
        ASSERT_EQ(dialogs.failures.size(), 1);
        EXPECT_TRUE(dialogs.failures[0].contains("Export Data Export: the file path must not contain a NUL character."))
            << dialogs.failures[0].toStdString();
        EXPECT_TRUE(QDir(folder).isEmpty()) << QDir(folder).entryList(QDir::Files).join(',').toStdString();
    }
}

// The user's imported table is never replaced by a flow that happens to name its output the same: the run
// refuses before anything is written and names the table. What the flow made itself it replaces freely.
TEST_F(BuilderControllerTest, AFlowRefusesToReplaceATableItDidNotMake) {
    const QString imported = "CREATE TABLE x AS SELECT 9 AS CustomerID, 9 AS Amount";
    manager.execute(imported);
    TableMetadataRegistry::recordCreation(manager, "x", "csv_import", imported);
    newFlow("Replaces");
    const QString sales = openTable("Sales");
    const QString step = extract("Step", "", "x");
    page->connectTasks(sales, step);
    runAndWait([&] { page->runCode(); });
    EXPECT_EQ(rows("SELECT * FROM x"), QStringList{"9|9"});
    EXPECT_NE(status(step), TaskStatus::completed);
    const QString said = (dialogs.failures + notices + dialogs.messages).join('\n');
    EXPECT_TRUE(said.contains("This flow would replace the table \"x\", which it did not make (it was made by CSV "
                              "Import Wizard)"))
        << said.toStdString();

    // Appending to the user's table is what an append is for: it adds, it does not replace.
    page->editTask(step, [&](RaruzazizTask &task) { task.filter = setExtractAppendMode("", true); });
    runAndWait([&] { page->runCode(); });
    EXPECT_EQ(status(step), TaskStatus::completed);
    EXPECT_EQ(rows("SELECT count(*) FROM x"), QStringList{"5"});

    page->editTask(step, [&](RaruzazizTask &task) {
        task.filter = "";
        task.outputTableName = "y";
    });
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        dialogs.failures.clear();
        runAndWait([&] { page->runCode(); });
        EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
        EXPECT_EQ(status(step), TaskStatus::completed);
        EXPECT_EQ(rows("SELECT count(*) FROM y"), QStringList{"4"});
    }
}

// The priced list converted and run: its output names only a file, its record declares the types with the
// attributes in another order, a Sort names its order first, and a Formula bands with IF/ELSEIF/ELSE.
class ConvertedPricedList : public BuilderControllerTest {
protected:
    AlteryxToKtoResult result = test::convertFixture("formula_filter_sort.yxmd");
    void SetUp() override {
        BuilderControllerTest::SetUp();
        ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Prices"));
        runAndWait([&] { page->runCode(); });
    }
};

TEST_F(ConvertedPricedList, AnOutputThatNamesOnlyAFileIsMarkedAndFailsItsTask) {
    const AlteryxImportMappingRow *row = test::rowOf(result, "6");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->outcome, AlteryxImportOutcome::needsAttention);
    EXPECT_EQ(row->note, "The workflow gives only the file name Output.csv — choose the export folder before running.");
    EXPECT_EQ(status("Task006"), TaskStatus::failed);
    ASSERT_EQ(dialogs.failures.size(), 1);
    EXPECT_TRUE(
        dialogs.failures[0].contains("Export Data Task006_Prices: no export location is selected for \"Output.csv\""))
        << dialogs.failures[0].toStdString();
}

TEST_F(ConvertedPricedList, TheTypesTheFileDeclaresTypeTheTableAndTheFormulaRunsOnThem) {
    EXPECT_FALSE(test::rowOf(result, "1")->note.contains("gives no field types"))
        << test::rowOf(result, "1")->note.toStdString();
    EXPECT_EQ(rows("SELECT column_name || ':' || data_type FROM information_schema.columns "
                   "WHERE table_name = 'Task001_Prices' AND column_name IN ('Product', 'Price', 'Qty') "
                   "ORDER BY ordinal_position"),
              QStringList({"Product:VARCHAR", "Price:DOUBLE", "Qty:BIGINT"}));
    for (const QString id : {"Task001", "Task002", "Task003", "Task004", "Task005"})
        EXPECT_EQ(status(id), TaskStatus::completed) << id.toStdString();
}

TEST_F(ConvertedPricedList, SortKeysAndElseIfBandsRunAsTheWorkflowMeantThem) {
    EXPECT_EQ(test::inputOf(result, "Task005"), "Total DESC EMPTYLOW");
    EXPECT_EQ(test::rowOf(result, "5")->outcome, AlteryxImportOutcome::mappedDirect);
    EXPECT_EQ(test::rowOf(result, "3")->outcome, AlteryxImportOutcome::mappedDirect);
    // Pad is filtered out (one item); Pen 10 x 1.5 falls in the ELSEIF band, Ink 2 x 4.25 in the first.
    EXPECT_EQ(rows("SELECT Product, Total, Band FROM Task005_Prices"), QStringList({"Pen|15|MEDIUM", "Ink|8.5|LOW"}));
}

// A running balance from a Multi-Row Formula, banded by IF/ELSEIF: each branch a condition of its own.
TEST_F(BuilderControllerTest, AConvertedRunningBalanceIsBandedByEveryBranchOfItsIfChain) {
    const AlteryxToKtoResult result = test::convertFixture("running_total.yxmd");
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Inventory"));
    runAndWait([&] { page->runCode(); });
    EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
    EXPECT_EQ(rows("SELECT Day, RunningBalance, Level FROM Task001_Inventory ORDER BY Day"),
              QStringList({"1|80|LOW", "2|230|MEDIUM", "3|430|HIGH"}));
}

// A Multi-Row Formula grouped by Region reads the previous row of the same region only, so the first row of
// the second region reads nothing rather than the first region's last amount, and the created field has the
// declared type.
TEST_F(BuilderControllerTest, AConvertedGroupedMultiRowFormulaKeepsToEachGroupAndItsDeclaredType) {
    const AlteryxToKtoResult result = test::convertFixture("multirow_groups.yxmd");
    EXPECT_EQ(test::rowOf(result, "2")->outcome, AlteryxImportOutcome::mappedDirect)
        << test::rowOf(result, "2")->note.toStdString();
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Regions"));
    runAndWait([&] { page->runCode(); });
    EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
    EXPECT_EQ(rows("SELECT Region, Amount, PrevAmount FROM Task001_Regions ORDER BY rowid"),
              QStringList({"East|10|NULL", "East|20|10", "West|5|NULL", "West|7|5"}));
    EXPECT_EQ(rows("SELECT data_type FROM information_schema.columns WHERE table_name = 'Task001_Regions' AND "
                   "column_name = 'PrevAmount'"),
              QStringList({"DOUBLE"}));
}

// Summarize names its columns after their fields; a rename after it gives them the workflow's names, and a
// selection the tool's columns alone, so the CrossTab on the renamed sum runs.
TEST_F(BuilderControllerTest, AConvertedSummarizeKeepsTheWorkflowsOutputNamesForTheCrossTabAfterIt) {
    const AlteryxToKtoResult result = test::convertFixture("summarize_crosstab.yxmd");
    const AlteryxImportMappingRow *row = test::rowOf(result, "2");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->placedAs,
              "Task002 · Summarize + Task002_Names · Cleanse Fields + Task002_Names_Fields · Extract Data")
        << row->placedAs.toStdString();
    EXPECT_EQ(row->outcome, AlteryxImportOutcome::mappedDirect);
    EXPECT_EQ(row->note, "The workflow's output names are given by Task002_Names (Revenue as TotalRevenue). "
                         "Task002_Names_Fields keeps the tool's columns (Region, Month, TotalRevenue), without the "
                         "record count column KTO adds.")
        << row->note.toStdString();
    EXPECT_EQ(
        test::connectionsOf(result),
        QStringList({"Task002>Task002_Names", "Task003_Input>Task003_Headers", "Task003_Headers>Task003",
                     "Task001>Task002", "Task002_Names_Fields>Task003_Input", "Task002_Names>Task002_Names_Fields"}))
        << test::connectionsOf(result).join(' ').toStdString();
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Report"));
    runAndWait([&] { page->runCode(); });
    EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
    EXPECT_EQ(rows("SELECT Region, Jan, Feb FROM Task003_Report ORDER BY Region"),
              QStringList({"North|100|50", "South|70|NULL"}));
}

// One field under several actions: each action is computed under the name the workflow gives it, and the
// renamed columns are declared with a number's type, not as text.
TEST_F(BuilderControllerTest, AConvertedSummarizeComputesEveryActionOfOneFieldUnderItsOwnName) {
    const AlteryxToKtoResult result = test::convertFixture("summarize_actions.yxmd");
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Figures"));
    runAndWait([&] { page->runCode(); });
    EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
    EXPECT_EQ(
        rows("SELECT Grp, Avg_Amount, Min_Amount, Max_Amount, CountNonNull_Amount, Sum_Qty FROM Task002_Names_Figures "
             "ORDER BY Grp"),
        QStringList({"A|20|10|30|2|7", "B|6.25|5|7.5|2|8"}));
    const CleanseFieldsConfig names = CleanseFieldsConfig::parse(page->flow().task("Task002_Names")->inputData);
    ASSERT_EQ(names.fields().size(), 5);
    for (const CleanseFieldConfig &field : names.fields())
        EXPECT_NE(field.outputFieldType().toStdString(), "VARCHAR") << field.outputFieldName().toStdString();
}

// A Summarize without a Group By field gives one row of totals; every action the engine has is computed under
// the workflow's name for it, in input order where the order decides (First, Last, Concat).
TEST_F(BuilderControllerTest, AConvertedSummarizeTotalsTheWholeInputAndComputesEveryAction) {
    const AlteryxToKtoResult result = test::convertFixture("summarize_every_action.yxmd");
    for (const char *tool : {"2", "3"})
        EXPECT_FALSE(test::rowOf(result, tool)->note.contains("Not computed"))
            << test::rowOf(result, tool)->note.toStdString();
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Actions"));
    runAndWait([&] { page->runCode(); });
    EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
    EXPECT_EQ(rows("SELECT * FROM Task002_Names_Actions"), QStringList({"159|39.75"}));
    EXPECT_EQ(rows("SELECT Grp, FirstName, LastName, Records, Amounts, WithAmount, WithoutAmount, Names, MedianAmount, "
                   "ModeAmount, P25, LongestName, ShortestName FROM Task003_Names_Actions ORDER BY Grp"),
              QStringList({"A|Bob|Al|4|3|3|1|Bob-Alexandra-Bob-Al|40|40|25|Alexandra|Al",
                           "B|Cy|Cy|1|1|1|0|Cy|69|69|69|Cy|Cy"}));
}

// Settings written in the forms other authors' files use come through, and the run gives the workflow's rows:
// join keys as left and right field pairs, and a Formula's declared Double over text, sorted as numbers.
TEST_F(BuilderControllerTest, ConvertedKeysAndDeclaredTypesGiveTheWorkflowsRows) {
    const struct {
        const char *fixture;
        const char *sql;
        QStringList rows;
    } cases[] = {
        {"join_field_pairs.yxmd",
         "SELECT ID, Name, Total FROM Task003_join_field_pairs ORDER BY ID",
         {"2|Bo|40", "3|Cy|7.5"}},
        {"formula_declared_type.yxmd",
         "SELECT Province, Revenue FROM Task003_formula_declared_type ORDER BY rowid",
         {"Quebec|95", "Ontario|120", "BC|1000"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        const AlteryxToKtoResult result = test::convertFixture(c.fixture);
        for (const AlteryxImportMappingRow &row : result.mappingRows)
            EXPECT_FALSE(row.note.contains("not found")) << row.note.toStdString();
        ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, QString(c.fixture).section('.', 0, 0)));
        dialogs.failures.clear();
        runAndWait([&] { page->runCode(); });
        EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
        EXPECT_EQ(rows(c.sql), c.rows);
    }
}

namespace {

// output_anchors.yxmd with the Join's left input coming through a tool without a task of its own, accepted as
// a pass-through: the Join's Left output cannot tell which of those rows found no match.
AlteryxToKtoResult joinBehindAnAcceptedStandIn(const QString &flowName) {
    QString text = test::alteryxFixture("output_anchors.yxmd");
    text.replace("<Destination ToolID=\"6\" Connection=\"Left\"/>",
                 "<Destination ToolID=\"13\" Connection=\"Input\"/>");
    text.replace("</Connections>", test::connection("13", "6", "Output", "Left") + "</Connections>");
    text.replace("</Nodes>", test::tool("13", "AlteryxBasePluginsGui.RecordID.RecordID") + "</Nodes>");
    AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(text, flowName);
    for (Json &task : result.flowJson["tasks"])
        if (jsonString(task, "id") == "Task013")
            task["inputData"] = toStd(CommentsStandIn::withPassThroughAccepted(jsonString(task, "inputData"), true));
    return result;
}

// summarize_every_action.yxmd with an action Summarize has no equal for.
AlteryxToKtoResult summarizeWithAnActionWithoutAnEqual(const QString &flowName) {
    return AlteryxToKtoWorkflowConverter::convertXml(
        test::alteryxFixture("summarize_every_action.yxmd").replace("action=\"Mode\"", "action=\"SpatialObjCombine\""),
        flowName);
}

// tool_columns.yxmd writing its files into the folder.
AlteryxToKtoResult toolColumnsInto(const QString &folder, const QString &flowName) {
    return AlteryxToKtoWorkflowConverter::convertXml(
        test::alteryxFixture("tool_columns.yxmd").replace("C:\\out\\", QDir::toNativeSeparators(folder + '/')),
        flowName);
}

// two_sheets.yxmd reading a workbook written there, with a January and a February sheet of Month and Amount.
AlteryxToKtoResult twoSheetsOf(const QString &workbook, const QList<QVariantList> &january,
                               const QList<QVariantList> &february) {
    XlsxSheetData sheet;
    sheet.header = {"Month", "Amount"};
    sheet.rows = january;
    const QByteArray first = writeXlsxSheet(std::nullopt, "January", sheet).bytes;
    sheet.rows = february;
    kto::testing::writeBytes(workbook, writeXlsxSheet(first, "February", sheet).bytes);
    return AlteryxToKtoWorkflowConverter::convertXml(
        test::alteryxFixture("two_sheets.yxmd").replace("C:\\Data\\Months.xlsx", QDir::toNativeSeparators(workbook)),
        "Months");
}

} // namespace

// A step that cannot do its tool's work stops the run, naming the tool and what it cannot give, instead of a
// green run with another output's rows or without a column: a Join's Left output whose side lists no fields,
// and a Summarize action without an equal.
TEST_F(BuilderControllerTest, AConvertedStepThatCannotDoItsToolsWorkStopsTheRunNamingWhatIsMissing) {
    const struct {
        AlteryxToKtoResult result;
        const char *flow;
        const char *toolId;
        const char *note;
        const char *task;
        const char *stop;
    } cases[] = {
        {joinBehindAnAcceptedStandIn("Gap"), "Gap", "6",
         "Its Left output cannot be given: it needs the fields of its left input, which the workflow does not give, "
         "so a run stops at Task006_Left.",
         "Task006_Fields",
         "stands in for the workflow's tool Join (tool 6), the fields of its Left input are not listed, so which "
         "fields its Join output gives cannot be told"},
        {summarizeWithAnActionWithoutAnEqual("Spatial"), "Spatial", "3",
         "Not computed: SpatialObjCombine of Amount which KTO does not compute — Summarize has no equal, so a run "
         "stops at Task003",
         "Task003",
         "stands in for the workflow's tool Summarize (tool 3), its action SpatialObjCombine of Amount which KTO does "
         "not compute"},
        {test::convertFixture("input_fed_twice.yxmd"), "Twice", "3",
         "Its input Input takes one connection and is reached by 2 (from tool 1, tool 2), so a run stops at Task003",
         "Task003",
         "stands in for the workflow's tool Sort (tool 3), its input Input, which takes one connection and is reached "
         "by 2 (from tool 1, tool 2)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flow);
        const AlteryxImportMappingRow *row = test::rowOf(c.result, c.toolId);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->outcome, AlteryxImportOutcome::needsAttention);
        EXPECT_TRUE(row->note.contains(c.note)) << row->note.toStdString();
        ASSERT_TRUE(page->importConvertedAlteryxWorkflow(c.result, c.flow));
        dialogs.failures.clear();
        runAndWait([&] { page->runCode(); });
        EXPECT_EQ(status(c.task), TaskStatus::failed);
        ASSERT_FALSE(dialogs.failures.isEmpty());
        EXPECT_TRUE(dialogs.failures.last().contains(c.stop)) << dialogs.failures.last().toStdString();
    }
}

// Every output of a tool with several outputs brings its own rows to the step after it: a Filter's False
// output the rows that fail the condition (an empty age too), a Join's Left and Right outputs the rows without
// a match, a Unique's Duplicates output the records after the first of each key.
TEST_F(BuilderControllerTest, EachOutputOfAConvertedFilterJoinAndUniqueGivesItsOwnRows) {
    const AlteryxToKtoResult result = test::convertFixture("output_anchors.yxmd");
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Anchors"));
    runAndWait([&] { page->runCode(); });
    EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
    const struct {
        const char *output;
        const char *sql;
        QStringList rows;
    } cases[] = {
        {"Filter True", "SELECT Name FROM Task003_Anchors", {"Alice", "Charlie"}},
        {"Filter False", "SELECT Name FROM Task004_Anchors", {"Bob", "Dana"}},
        {"Join", "SELECT Name, Amount FROM Task007_Anchors", {"Alice|5", "Bob|7", "Alice|10"}},
        {"Join Left", "SELECT * FROM Task008_Anchors", {"Charlie|40", "Dana|NULL"}},
        {"Join Right", "SELECT * FROM Task009_Anchors", {"Eve|3"}},
        {"Unique", "SELECT Customer, Amount FROM Task011_Anchors", {"Alice|10", "Bob|7", "Eve|3"}},
        {"Unique Duplicates", "SELECT Customer, Amount FROM Task012_Anchors", {"Alice|5"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rows(c.sql), c.rows) << c.output;
}

// A converted Unique gives each output's records in the order they came in, as its tool does, not by key:
// the first of each key, the records after it, and the first of each key where only that output is used.
TEST_F(BuilderControllerTest, EachOutputOfAConvertedUniqueKeepsTheInputOrder) {
    const AlteryxToKtoResult result =
        AlteryxToKtoWorkflowConverter::convertXml(test::alteryxFixture("unique_input_order.yxmd")
                                                      .replace("C:\\out\\", QDir::toNativeSeparators(dir.path() + '/')),
                                                  "Order");
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Order"));
    runAndWait([&] { page->runCode(); });
    EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
    const struct {
        const char *file;
        QStringList rows;
    } cases[] = {
        {"first.csv", {"Key|Seq", "B|1", "A|2", "C|4"}},
        {"later.csv", {"Key|Seq", "B|3", "A|5", "A|6"}},
        {"only_first.csv", {"Key|Seq", "B|1", "A|2", "C|4"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rows("SELECT * FROM read_csv('" + dir.filePath(c.file) + "', header = false, all_varchar = true)"),
                  c.rows)
            << c.file;
}

// Two inputs reading two sheets of one workbook each import into a table of their own, so the Union after
// them gives January and February, not the sheet imported last twice.
TEST_F(BuilderControllerTest, TwoSheetsOfOneWorkbookEachGetTheirOwnTableAndTheUnionGivesBoth) {
    const AlteryxToKtoResult result =
        twoSheetsOf(dir.filePath("Months.xlsx"), {{"January", 10.0}, {"January", 5.0}}, {{"February", 7.0}});
    EXPECT_TRUE(test::rowOf(result, "2")
                    ->note.endsWith("Other inputs read other sheets of this workbook, so the sheet February gets its "
                                    "own table Months_February."))
        << test::rowOf(result, "2")->note.toStdString();
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Months"));
    runAndWait([&] { page->runCode(); });
    EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
    EXPECT_EQ(rows("SELECT Month, Amount FROM Task003_Months ORDER BY Amount"),
              QStringList({"January|5", "February|7", "January|10"}));
}

// A file given in a FilePath attribute, or with a sheet after "|||", names the table and the export; the
// review says where each name came from.
TEST_F(BuilderControllerTest, ConvertedInputsAndOutputsReadTheirFilesWhereverTheWorkflowGivesThem) {
    const AlteryxToKtoResult result = test::convertFixture("file_paths.yxmd");
    EXPECT_EQ(test::inputOf(result, "Task001"), "raw customers.csv");
    EXPECT_EQ(test::inputOf(result, "Task002"), "regions.xls");
    EXPECT_EQ(test::taskOf(result, "Task002")["outputTableName"], "regions_xls");
    EXPECT_EQ(test::inputOf(result, "Task003"), "csv|C:\\Reports\\customers out");
    EXPECT_EQ(test::rowOf(result, "1")->note,
              "The workflow reads C:\\Data\\raw customers.csv, and the step opens "
              "the table \"raw customers.csv\" — load the file into it or choose the table that holds it.");
    EXPECT_EQ(test::rowOf(result, "3")->note,
              "Export Data (csv) path imported — confirm the destination before running.");

    // The user loads the file into the table the review names and chooses a folder for the export.
    manager.execute("CREATE TABLE \"raw customers.csv\" AS SELECT * FROM (VALUES ('Ann'), ('Bo')) v(Name)");
    page->reloadTables();
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Paths"));
    const QString target = dir.filePath("customers out.csv");
    page->editTask("Task003", [&](RaruzazizTask &task) {
        task.inputData = "csv|" + dir.filePath("customers out");
        task.exportFilename = target;
    });
    runAndWait([&] { page->runCode(); });
    EXPECT_EQ(status("Task001"), TaskStatus::completed);
    EXPECT_EQ(status("Task003"), TaskStatus::completed);
    QFile csv(target);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(csv.readAll()).trimmed().split('\n').size(), 3);
}

// A translated filter or formula the engine cannot bind is marked at import with what was not translated,
// where the review said "Nothing to do." and the run failed with the engine's raw message; a function whose
// meaning the translation cannot give stops its step, naming it; a sound one stays as it was.
TEST_F(BuilderControllerTest, ConvertedExpressionsTheEngineCannotBindNeedAttentionNamingWhatWasNotTranslated) {
    const AlteryxToKtoResult result = test::convertFixture("untranslated_functions.yxmd");
    const struct {
        const char *toolId;
        QString note;
    } cases[] = {
        {"2", "Nothing to do."},
        // What the engine cannot compute stops at conversion, named with the workflow's expression.
        {"3", "Not computed: its expression for Full_Name [First] - \" \" - [Last], which the engine cannot compute "
              "as translated (No function matches the given name and argument types '-(VARCHAR, STRING_LITERAL)') — "
              "a run stops at Task003 until the step is rebuilt in KTO."},
        {"4", "Not computed: its function DateTimeDiff, which KTO does not translate with the workflow's meaning — a "
              "run stops at Task004 until the step is rebuilt in KTO."},
        {"5", "Its input comes through Task004, Task003, which stands in for a tool without a KTO equivalent: a run "
              "stops there until that step is rebuilt, and a stand-in accepted as a pass-through hands on its input "
              "without that tool's work."},
    };
    for (const auto &c : cases) {
        const AlteryxImportMappingRow *row = test::rowOf(result, c.toolId);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->note.toStdString(), c.note.toStdString()) << c.toolId;
        EXPECT_EQ(row->outcome, c.note.startsWith("Nothing") ? AlteryxImportOutcome::mappedDirect
                                                             : AlteryxImportOutcome::needsAttention)
            << c.toolId;
    }
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Staff"));
    runAndWait([&] { page->runCode(); });
    ASSERT_EQ(dialogs.failures.size(), 1);
    EXPECT_EQ(status("Task001"), TaskStatus::completed);
    EXPECT_EQ(status("Task002"), TaskStatus::completed);
    EXPECT_EQ(status("Task003"), TaskStatus::failed);
    for (const QString id : {"Task004", "Task005"})
        EXPECT_NE(status(id), TaskStatus::completed) << id.toStdString();
}

// What a mapping loses is said on its row, and the run then stops at that step instead of reporting success.
TEST_F(BuilderControllerTest, ConvertedStepsThatLoseWhatTheToolDidNeedAttentionAndStopTheRunThere) {
    const QString standIn = "Its input comes through Task001, which stands in for a tool";
    const struct {
        const char *fixture;
        QList<std::pair<QString, QString>> notes; // tool id, a part of its row's note
        const char *failingTask;
        const char *failure;
    } cases[] = {
        {"sum_on_text.yxmd",
         {{"1", "The file gives no field types, so every column arrives as text: Region, Amount."},
          {"2", "Not computed: its Sum of Amount, which arrives as text"}},
         "Task002",
         "Task002_sum_on_text stands in for the workflow's tool Summarize (tool 2), its Sum of Amount, which arrives "
         "as text"},
        {"stand_in_chain.yxmd",
         {{"2", standIn}, {"3", standIn}},
         "Task001",
         "Task001_stand_in_chain stands in for the workflow's tool GenerateRows (tool 1), which has no KTO task"},
        {"select_unknown_field.yxmd",
         {{"2", "The input has no field Amt (it has Cust_Name, Amount), so the run stops at this step"}},
         "Task002",
         "Cleanse Fields Task002_select_unknown_field changes fields its input does not have: Amt (convert to DOUBLE)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        const AlteryxToKtoResult result = test::convertFixture(c.fixture);
        for (const auto &[toolId, note] : c.notes) {
            const AlteryxImportMappingRow *row = test::rowOf(result, toolId);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->outcome, AlteryxImportOutcome::needsAttention);
            EXPECT_TRUE(row->note.contains(note)) << row->note.toStdString();
        }
        ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, QString(c.fixture).section('.', 0, 0)));
        dialogs.failures.clear();
        runAndWait([&] { page->runCode(); });
        ASSERT_EQ(dialogs.failures.size(), 1);
        EXPECT_TRUE(dialogs.failures[0].contains(c.failure)) << dialogs.failures[0].toStdString();
        EXPECT_EQ(status(c.failingTask), TaskStatus::failed);
    }
}

// A stand-in does none of its tool's work: the run stops at it and says which tool and what to do, instead of
// passing its first input on as the tool's result under a green frame. Accepted as a pass-through in its
// editor it hands that input on; the user's own comment never stopped anything.
TEST_F(BuilderControllerTest, AStandInStopsTheRunAtItsStepUntilItIsAcceptedAsAPassThrough) {
    const QString accept = ", or tick \"Accept as a pass-through\" in its Comments editor to pass its first input on "
                           "unchanged.";
    const struct {
        const char *fixture;
        const char *flow;
        const char *standIn;
        QString message;
        const char *downstream; // not run
    } cases[] = {
        {"stand_in_union.yxmd", "Accounts", "Task004",
         "Task004_Accounts stands in for the workflow's tool Stack Accounts.yxmc (tool 4), which has no KTO task: "
         "its work would not be done, so the run stops here. Replace Task004_Accounts with tasks that do what Stack "
         "Accounts.yxmc does" +
             accept,
         "Task005"},
        {"stand_ins_only.yxmd", "Codes", "Task003", "Task003_Codes stands in for the workflow's tool RegEx (tool 3)",
         "Task004"},
        // Rows a tool makes from nothing cannot be passed on: only replacing it helps.
        {"stand_in_chain.yxmd", "Rows", "Task001",
         "Task001_Rows stands in for the workflow's tool GenerateRows (tool 1), which has no KTO task: its work would "
         "not be done, so the run stops here. Replace Task001_Rows with tasks that do what GenerateRows does.",
         "Task002"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        ASSERT_TRUE(page->importConvertedAlteryxWorkflow(test::convertFixture(c.fixture), c.flow));
        dialogs.failures.clear();
        notices.clear();
        runAndWait([&] { page->runCode(); });
        ASSERT_EQ(dialogs.failures.size(), 1);
        EXPECT_TRUE(dialogs.failures[0].contains(c.message)) << dialogs.failures[0].toStdString();
        EXPECT_EQ(status(c.standIn), TaskStatus::failed);
        EXPECT_EQ(status(c.downstream), TaskStatus::notProcessed);
        ASSERT_FALSE(notices.isEmpty());
        EXPECT_EQ(notices.last(), QString("SQL execution stopped at task \"%1_%2\" due to an error. Downstream tasks "
                                          "were not run.")
                                      .arg(c.standIn, c.flow));
    }

    // The review says so before any run.
    const AlteryxToKtoResult union3 = test::convertFixture("stand_in_union.yxmd");
    EXPECT_EQ(test::rowOf(union3, "4")->note,
              "No KTO equivalent — Comment stub kept to preserve connections. It does none of the tool's work, so a "
              "run stops at Task004 until you replace it, or accept it as a pass-through in its Comments editor (its "
              "first input then goes on unchanged).");
    EXPECT_TRUE(
        test::rowOf(union3, "5")
            ->note.contains(
                "Its input comes through Task004, which stands in for a tool without a KTO equivalent: a run stops "
                "there "
                "until that step is rebuilt, and a stand-in accepted as a pass-through hands on its input without that "
                "tool's work."))
        << test::rowOf(union3, "5")->note.toStdString();

    // Accepted, the macro's stand-in hands on its first input alone: the accounts of one list of three.
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(union3, "Accepted"));
    page->editTask("Task004", [](RaruzazizTask &task) {
        task.inputData = CommentsStandIn::withPassThroughAccepted(task.inputData, true);
    });
    EXPECT_TRUE(
        page->flow().task("Task004")->inputData.startsWith(kStandInHeader + "\n" + kStandInAcceptedLine + "\n"));
    dialogs.failures.clear();
    runAndWait([&] { page->runCode(); });
    EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
    EXPECT_EQ(status("Task005"), TaskStatus::completed);
    EXPECT_EQ(rows("SELECT Account FROM Task005_Accepted ORDER BY Account"), QStringList({"A1", "A2", "A3"}));

    dialogs.unsavedAnswers.push_back(UnsavedChangesAnswer::save);
    newFlow("Notes");
    const QString sales = openTable("Sales");
    const QString note = page->addTask(
        {.type = "Comments", .position = {240, 0}, .name = "Note", .inputData = "Imported from the old workbook."});
    const QString big = extract("Big", "Amount > 10", "Big", 200);
    page->connectTasks(sales, note);
    page->connectTasks(note, big);
    runAndWait([&] { page->runCode(); });
    EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
    EXPECT_EQ(status(big), TaskStatus::completed);
    EXPECT_EQ(scalar("SELECT count(*) FROM Big").toLongLong(), 3);
}

// Unattended, the same stop: a flow of Open Tables and stand-ins never ends "completed successfully" or 0.
TEST_F(BuilderControllerTest, ConvertedFlowsOfStandInsNeverEndInSuccessUnattended) {
    const struct {
        const char *fixture;
        const char *flow;
        const char *standIn;
        const char *tool;
    } cases[] = {
        {"stand_ins_only.yxmd", "Codes", "Task003", "RegEx (tool 3)"},
        {"stand_in_union.yxmd", "Accounts", "Task004", "Stack Accounts.yxmc (tool 4)"},
    };
    for (const auto &c : cases)
        ASSERT_TRUE(page->importConvertedAlteryxWorkflow(test::convertFixture(c.fixture), c.flow));
    page.reset();
    manager.closeProject();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flow);
        test::KorvelProcess batch(dir.path(), test::KorvelProcess::Kind::batch,
                                  {path, "--run-flow", c.flow, "--batch"});
        EXPECT_EQ(batch.finish(), 5) << batch.output().toStdString();
        const QString task = QString(c.standIn) + "_" + c.flow;
        EXPECT_TRUE(batch.output().contains(
            QString("\nERROR: SQL execution stopped at task \"%1\" due to an error.").arg(task)))
            << batch.output().toStdString();
        EXPECT_TRUE(batch.output().contains(QString("%1 stands in for the workflow's tool %2").arg(task, c.tool)))
            << batch.output().toStdString();
        EXPECT_FALSE(batch.output().contains("completed successfully")) << batch.output().toStdString();
    }
}

// Converted formulas, expressions and declared types run unattended as the tool computes them: a Formula's
// fields in order, each reading the ones before; Contains ignoring case and Substring counting from 0; a
// grouped Multi-Row Formula that updates its own field reading the values it computed; a Double through a
// Cross Tab sorting as a number.
TEST_F(BuilderControllerTest, ConvertedFormulasAndDeclaredTypesGiveTheToolsRowsUnattended) {
    const ConvertedRun cases[] = {
        {"Fields",
         test::convertFixture("formula_fields_in_order.yxmd"),
         0,
         {{"SELECT Grp, Name, V, Twice, Plus, HasA, Mid FROM Task002_Order_Fields ORDER BY rowid",
           {"A|anna|1|3|3|yes|nna", "A|Bob|3|5|6|no|ob", "A|Carla|7|9|12|yes|arl", "B|dana|5|11|15|yes|ana",
            "B|Ed|15|21|30|no|d"}}},
         ""},
        {"Quarters",
         test::convertFixture("crosstab_declared_double.yxmd"),
         0,
         {{"SELECT Region, Q1, Q2, typeof(Q1) FROM Task004_Quarters ORDER BY rowid",
           {"West|12.15|3|DOUBLE", "North|10.61|NULL|DOUBLE", "East|5.83|2|DOUBLE"}}},
         ""},
        // A Double computed after a Cross Tab, from the fields it made, sorts as a number: 100, 20, 5.
        {"Growth",
         test::convertFixture("crosstab_then_formula.yxmd"),
         0,
         {{"SELECT Region, Growth, typeof(Growth) FROM Task004_Growth ORDER BY rowid",
           {"East|100|DOUBLE", "West|20|DOUBLE", "North|5|DOUBLE"}}},
         ""},
        // "+" joins texts and adds numbers; where it can do neither as the tool does, the step stops at
        // conversion, naming the expression, not at the engine.
        {"Concat",
         test::convertFixture("formula_text_concat.yxmd"),
         0,
         {{"SELECT Code, Tag, Ends, \"Full\", Next FROM Task001_Concat ORDER BY rowid",
           {"AB12|AB12XYZ|AB|12|Ann Lee|4", "X9|X9XYZ|X9|X9|Bo Chan|11"}},
          {"SELECT Code FROM Task003_Concat", {"AB12"}}},
         ""},
        {"Mixed",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("formula_text_concat.yxmd").replace("[Qty] + 1", "[Code] + [Qty]"), "Mixed"),
         5,
         {},
         "Task002_Mixed stands in for the workflow's tool Formula (tool 2), its expression `[Code] + [Qty]`, which "
         "joins a text and a number with +, as the tool does not"},
        {"Untold",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("formula_text_concat.yxmd").replace("[Qty] + 1", "[Bonus] + ([Extra])"), "Untold"),
         5,
         {},
         "Task002_Untold stands in for the workflow's tool Formula (tool 2), its expression `[Bonus] + ([Extra])`, "
         "whose operands the workflow does not give as texts or numbers, so whether + joins or adds them cannot be "
         "told"},
        // The header values become field names as the tool names them, which the Formula after it reads.
        {"Headers",
         test::convertFixture("crosstab_header_names.yxmd"),
         0,
         {{"SELECT string_agg(column_name, ',' ORDER BY column_index) FROM duckdb_columns() WHERE table_name = "
           "'Task002_Headers'",
           {"Region,Q_1,q_2,Total"}},
          {"SELECT Region, Q_1, q_2, Total FROM Task002_Headers ORDER BY Region", {"East|12|5|17", "West|7|1|8"}}},
         ""},
        {"SameName",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("crosstab_header_names.yxmd")
                 .replace("<c>East</c><c>Q 1</c><c>2</c>", "<c>East</c><c>Q-1</c><c>2</c>"),
             "SameName"),
         5,
         {},
         "The values \"Q 1\" and \"Q-1\" of Quarter both name the column Q_1 of the Cross Tab, whose columns would "
         "then be one: make them differ before this step."},
        // A field the Formula overwrites keeps its place: X, A, B, then the field it adds.
        {"InPlace",
         test::convertFixture("formula_overwrites_in_place.yxmd"),
         0,
         {{"SELECT string_agg(column_name, ',' ORDER BY column_index) FROM duckdb_columns() WHERE table_name = "
           "'Task002_Order_InPlace'",
           {"X,A,B,Sum"}},
          {"SELECT * FROM Task002_Order_InPlace ORDER BY rowid", {"10|7|3|5", "40|16|6|11"}}},
         ""},
        {"Blanks",
         test::convertFixture("blanks_typed_and_cleansed.yxmd"),
         0,
         {{"SELECT * FROM Task003_Blanks ORDER BY rowid",
           {"a|7|0|1.5|say \"hi\"|7", "b||3|0|5&6|NULL", "c|9|4|2|&quot;x&quot;|9"}}},
         ""},
        {"Upstream",
         test::convertFixture("multirow_type_upstream.yxmd"),
         0,
         {{"SELECT Name, Amount, Previous FROM Task001_Upstream ORDER BY rowid", {"a|10|0", "b|20|10", "c|5|20"}}},
         ""},
        // The engine would join "01" with 1 and fail on "x": the step stops, naming both types.
        {"Keys",
         test::convertFixture("join_key_types.yxmd"),
         5,
         {},
         "Task003_Keys stands in for the workflow's tool Join (tool 3), its join of Code (Character on the left) "
         "with Number (Numeric on the right): keys of two types, which KTO does not join as the tool does"},
    };
    runConvertedUnattended(cases);
}

// The converted flows of every shape run unattended as in the builder: each output's rows are the tool's, and
// a step that cannot do its tool's work ends the run with its task named and a failing exit code, never 0.
TEST_F(BuilderControllerTest, ConvertedOutputsSummariesAndGroupsGiveTheToolsRowsUnattended) {
    const ConvertedRun cases[] = {
        {"Anchors",
         test::convertFixture("output_anchors.yxmd"),
         0,
         {{"SELECT Name FROM Task003_Anchors", {"Alice", "Charlie"}},
          {"SELECT Name FROM Task004_Anchors", {"Bob", "Dana"}},
          {"SELECT Name, Amount FROM Task007_Anchors", {"Alice|5", "Bob|7", "Alice|10"}},
          {"SELECT * FROM Task008_Anchors", {"Charlie|40", "Dana|NULL"}},
          {"SELECT * FROM Task009_Anchors", {"Eve|3"}},
          {"SELECT Customer, Amount FROM Task011_Anchors", {"Alice|10", "Bob|7", "Eve|3"}},
          {"SELECT Customer, Amount FROM Task012_Anchors", {"Alice|5"}}},
         ""},
        {"Gap",
         joinBehindAnAcceptedStandIn("Gap"),
         5,
         {},
         "Task006_Fields_Gap stands in for the workflow's tool Join (tool 6), the fields of its Left input are not "
         "listed"},
        {"Months",
         twoSheetsOf(dir.filePath("Months.xlsx"), {{"January", 10.0}}, {{"February", 7.0}}),
         0,
         {{"SELECT Month, Amount FROM Task003_Months ORDER BY Amount", {"February|7", "January|10"}}},
         ""},
        {"Regions",
         test::convertFixture("multirow_groups.yxmd"),
         0,
         {{"SELECT Region, PrevAmount FROM Task001_Regions ORDER BY rowid",
           {"East|NULL", "East|10", "West|NULL", "West|5"}}},
         ""},
        {"Actions",
         test::convertFixture("summarize_every_action.yxmd"),
         0,
         {{"SELECT * FROM Task002_Names_Actions", {"159|39.75"}},
          {"SELECT Grp, Records, Amounts, WithoutAmount, Names, P25, LongestName FROM Task003_Names_Actions ORDER BY "
           "Grp",
           {"A|4|3|1|Bob-Alexandra-Bob-Al|25|Alexandra", "B|1|1|0|Cy|69|Cy"}}},
         ""},
        {"Spatial",
         summarizeWithAnActionWithoutAnEqual("Spatial"),
         5,
         {},
         "Task003_Spatial stands in for the workflow's tool Summarize (tool 3), its action SpatialObjCombine of "
         "Amount"},
        // Each file holds the tool's columns alone, in the workflow's order, without the task's own record count or
        // UniqueStatus. The Unique's rows come in their input order, as the tool gives them.
        {"Columns",
         toolColumnsInto(dir.path(), "Columns"),
         0,
         {{"SELECT * FROM read_csv('" + dir.filePath("totals.csv") + "', header = false, all_varchar = true)",
           {"Total|Region", "17.0|East", "8.0|West"}},
          {"SELECT * FROM read_csv('" + dir.filePath("first.csv") + "', header = false, all_varchar = true)",
           {"Region|Name|Amount", "East|Cy|10.0", "West|Bob|5.0", "East|Ann|7.0"}},
          {"SELECT * FROM read_csv('" + dir.filePath("later.csv") + "', header = false, all_varchar = true)",
           {"Region|Name|Amount", "West|Cy|3.0"}}},
         ""},
        // Rows that don't exist give 0, or the nearest row's value: the first of the group before it, the last
        // after it.
        {"OtherRows",
         test::convertFixture("multirow_other_rows.yxmd"),
         0,
         {{"SELECT Region, Amount, PrevOrZero, NextOrNearest, PrevOrNearest FROM Task001_OtherRows ORDER BY rowid",
           {"East|10|0|20|10", "East|20|10|20|10", "West|5|0|7|20", "West|7|5|7|5"}}},
         ""},
        {"Wrap",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("multirow_other_rows.yxmd")
                 .replace("<OtherRows>Nearest</OtherRows>", "<OtherRows>Wrap</OtherRows>"),
             "Wrap"),
         5,
         {},
         "Task003_Wrap stands in for the workflow's tool MultiRowFormula (tool 3), its setting for rows that don't "
         "exist (OtherRows \"Wrap\"), which KTO does not know"},
        {"Twice",
         test::convertFixture("input_fed_twice.yxmd"),
         5,
         {},
         "Task003_Twice stands in for the workflow's tool Sort (tool 3), its input Input, which takes one connection "
         "and is reached by 2"},
    };
    runConvertedUnattended(cases);
}

// Every setting of a converted tool is carried or its step stops the run, naming the setting as the file writes
// it: a Text To Columns splits at its own delimiter into its own number of columns, the rest in the last one;
// a Select gives its own fields in its own order; a Summarize its groups sorted by the group fields; a Find
// Replace that appends keeps its input's order and the fields to append; a database query gives its selection
// of the table it names; Split to Rows, a
// Union by position and a Filter without a condition stop, never a run that says success.
TEST_F(BuilderControllerTest, ConvertedSettingsAreCarriedOrStopTheirStepUnattended) {
    manager.execute("CREATE TABLE ledger AS SELECT * FROM (VALUES ('East', 10, 'x'), ('West', -100, 'y'), "
                    "('North', 5, 'z')) AS t(Region, Amount, Note)");
    const QString splitToRows = test::alteryxFixture("text_to_columns_split.yxmd")
                                    .replace("<Flags value=\"0\"/>", "<SplitToRows value=\"True\"/>");
    const ConvertedRun cases[] = {
        {"Split",
         test::convertFixture("text_to_columns_split.yxmd"),
         0,
         {{"SELECT Colours, Part1, Part2 FROM Task002_Split ORDER BY rowid",
           {"red|green|blue|red|green|blue", "x,y|x,y|NULL", "one|one|NULL"}}},
         ""},
        {"Rows",
         AlteryxToKtoWorkflowConverter::convertXml(splitToRows, "Rows"),
         5,
         {},
         "Task002_Rows stands in for the workflow's tool TextToColumns (tool 2), its setting `<SplitToRows "
         "value=\"True\">` is not converted"},
        {"ByPos",
         test::convertFixture("union_by_position.yxmd"),
         5,
         {},
         "Task003_ByPos stands in for the workflow's tool Union (tool 3), its setting `<Mode>ByPos</Mode>` is not "
         "converted"},
        // The Select's own order and names, without the field it drops nor the one it does not list.
        {"Select",
         test::convertFixture("select_order.yxmd"),
         0,
         {{"SELECT string_agg(column_name, ',' ORDER BY column_index) FROM duckdb_columns() WHERE table_name = "
           "'Task002_Fields_Select'",
           {"Cee,A,B"}},
          {"SELECT * FROM Task002_Fields_Select ORDER BY rowid", {"c1|a1|b1", "c2|a2|b2"}}},
         ""},
        // A column a Cross Tab gives, renamed by the Select after it.
        {"Renamed",
         test::convertFixture("crosstab_select_rename.yxmd"),
         0,
         {{"SELECT string_agg(column_name, ',' ORDER BY column_index) FROM duckdb_columns() WHERE table_name = "
           "'Task004_Fields_Renamed'",
           {"Region,First,Q2"}},
          {"SELECT * FROM Task004_Fields_Renamed ORDER BY Region",
           {"East|5.83|2", "North|10.61|NULL", "West|12.15|3"}}},
         ""},
        // Where it puts the fields it does not list: E, at the front.
        {"Unlisted",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("select_order.yxmd")
                 .replace("<SelectField field=\"*Unknown\" selected=\"False\"/>", "")
                 .replace("<SelectField field=\"Cee\"",
                          "<SelectField field=\"*Unknown\" selected=\"True\"/><SelectField field=\"Cee\""),
             "Unlisted"),
         0,
         {{"SELECT * FROM Task002_Fields_Unlisted ORDER BY rowid", {"e1|c1|a1|b1", "e2|c2|a2|b2"}}},
         ""},
        {"Groups",
         test::convertFixture("summarize_groups_sorted.yxmd"),
         0,
         {{"SELECT * FROM Task002_Names_Fields_Groups ORDER BY rowid", {"East|4", "North|1", "West|7"}}},
         ""},
        {"Append",
         test::convertFixture("find_replace_append.yxmd"),
         0,
         {{"SELECT * FROM Task003_Append ORDER BY rowid",
           {"gamma|NULL", "beta|B-Long", "delta|NULL", "ALPHA|A-Long", "Beta|B-Long"}}},
         ""},
        // The query's selection of the table it names; a query the engine cannot read as one stops, named.
        {"Query",
         test::convertFixture("database_query.yxmd"),
         0,
         {{"SELECT * FROM Task002_Query ORDER BY rowid", {"East|10", "North|5"}}},
         ""},
        {"Max",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("database_query.yxmd")
                 .replace("SELECT Region, Amount FROM dbo.ledger WHERE Amount &gt; 0",
                          "select Max(Amount) as &quot;Max_Amount&quot; from ledger"),
             "Max"),
         5,
         {},
         "Task001_Max stands in for the workflow's tool DbFileInput (tool 1), its query `select Max(Amount) as "
         "\"Max_Amount\" from ledger` is not converted"},
        // A Filter in its simple mode keeps the rows its field, operator and value say: an empty Remark is not
        // equal to plum, Contains ignores case, and a value made empty is empty but an empty text is not null.
        {"Simple",
         test::convertFixture("filter_simple_mode.yxmd"),
         0,
         {{"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task002_Simple", {"bob"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task003_Simple", {"Ann,bob,Cy"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task004_Simple", {"Cy"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task005_Simple", {"Ann,Cy"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task006_Simple", {"bob,Dee"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task007_Simple", {"bob,Dee"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task008_Simple", {"Ann,Cy"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task009_Simple", {"bob"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task010_Simple", {"Ann,Cy,Dee"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task011_Simple", {"bob,Cy"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task012_Simple", {"Ann,Dee"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task013_Simple", {"Ann,Cy"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task014_Simple", {"bob,Dee"}}},
         ""},
        {"Between",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("filter_simple_mode.yxmd")
                 .replace("<Operator>&gt;=</Operator>", "<Operator>DateRange</Operator>"),
             "Between"),
         5,
         {},
         "Task007_Between stands in for the workflow's tool Filter (tool 7), its simple condition's operator "
         "DateRange, which KTO does not give"},
        // A Sort's dictionary order ignores case, puts a lower-case letter before its upper-case form and runs of
        // digits by their number; the default order is that of the characters' codes. Another locale stops.
        {"Dictionary",
         test::convertFixture("sort_dictionary_order.yxmd"),
         0,
         {{"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task002_Dictionary", {"a,A,b,B,X2,x9,x10,x100"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task003_Dictionary", {"A,B,X2,a,b,x10,x100,x9"}},
          {"SELECT string_agg(Name, ',' ORDER BY rowid) FROM Task004_Dictionary", {"x100,x10,x9,X2,B,b,A,a"}},
          {"SELECT string_agg(CAST(Amount AS VARCHAR), ',' ORDER BY rowid) FROM Task005_Dictionary",
           {"-3.0,0.0,1.0,2.0,7.0,7.0,10.25,10.5"}}},
         ""},
        {"German",
         AlteryxToKtoWorkflowConverter::convertXml(test::alteryxFixture("sort_dictionary_order.yxmd")
                                                       .replace("locale=\"1033\"><Field field=\"Name\" order=\"Desc",
                                                                "locale=\"1031\"><Field field=\"Name\" order=\"Desc"),
                                                   "German"),
         5,
         {},
         "Task004_German stands in for the workflow's tool Sort (tool 4), its setting `<SortInfo locale=\"1031\">` is "
         "not converted"},
        // "Numeric nulls to 0" makes an empty text 0 and reads the others as the numbers they hold.
        {"EmptyNumbers",
         test::convertFixture("cleanse_empty_numbers.yxmd"),
         0,
         {{"SELECT Name, Qty, typeof(Qty) FROM Task003_EmptyNumbers ORDER BY rowid",
           {"a|12|BIGINT", "b|0|BIGINT", "c|7|BIGINT"}}},
         ""},
        // Without a mode written, fields to append and no field to replace with ask for Append.
        {"Unwritten",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("find_replace_append.yxmd")
                 .replace("<FieldSearch>Short</FieldSearch>", "<FindField>Short</FindField>")
                 .replace("<ReplaceMode>Append</ReplaceMode>", ""),
             "Unwritten"),
         0,
         {{"SELECT * FROM Task003_Unwritten ORDER BY rowid",
           {"gamma|NULL", "beta|B-Long", "delta|NULL", "ALPHA|A-Long", "Beta|B-Long"}}},
         ""},
        {"Both",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("find_replace_replace_mode.yxmd").replace("<ReplaceMode>Replace</ReplaceMode>", ""),
             "Both"),
         5,
         {},
         "Task003_Both stands in for the workflow's tool FindReplace (tool 3), its mode, which it does not write "
         "while it names both a field to replace with (Long) and fields to append (Long): whether it replaces or "
         "appends cannot be told"},
        // In Replace mode the fields listed to append belong to the other mode: the found values are replaced.
        {"Replaced",
         test::convertFixture("find_replace_replace_mode.yxmd"),
         0,
         {{"SELECT * FROM Task004_Fields_Replaced ORDER BY rowid", {"gamma", "B-Long", "delta", "A-Long", "B-Long"}}},
         ""},
        // A number the workflow types before the macro, which lists no types of its own: its empty value is 0.
        {"TypedBefore",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("cleanse_empty_numbers.yxmd")
                 .replace("<c>none</c>", "<c></c>")
                 .replace("IIF([Count] = &quot;none&quot;, &quot;&quot;, [Count])", "[Name]")
                 .replace("<Field name=\"Count\" size=\"5\" source=\"TextInput:\" type=\"V_String\"/>",
                          "<Field name=\"Count\" source=\"TextInput:\" type=\"Int64\"/>")
                 .replace("<Value name=\"List Box (11)\">\"Qty\"</Value>",
                          "<Value name=\"List Box (11)\">\"Count\"</Value>")
                 .replace(QRegularExpression("<MetaInfo connection=\"Output\"><RecordInfo>\\s*<Field name=\"Name\" "
                                             "type=\"V_String\"/>.*?</MetaInfo>",
                                             QRegularExpression::DotMatchesEverythingOption),
                          ""),
             "TypedBefore"),
         0,
         {{"SELECT Name, Count FROM Task003_TypedBefore ORDER BY rowid", {"a|12", "b|0", "c|7"}}},
         ""},
        // A text the Formula before it declares keeps its empty value; where no tool gives the field's type,
        // whether its empty value becomes 0 cannot be told.
        {"Text",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("cleanse_empty_numbers.yxmd").replace("<Field name=\"Qty\" type=\"Int64\"/>", ""),
             "Text"),
         0,
         {{"SELECT Name, Qty, typeof(Qty) FROM Task003_Text ORDER BY rowid",
           {"a|12|VARCHAR", "b||VARCHAR", "c|7|VARCHAR"}}},
         ""},
        {"Untyped",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("cleanse_empty_numbers.yxmd")
                 .replace("<Field name=\"Qty\" type=\"Int64\"/>", "")
                 .replace("field=\"Qty\" size=\"5\" type=\"V_String\"", "field=\"Qty\""),
             "Untyped"),
         5,
         {},
         "Task003_Untyped stands in for the workflow's tool Macro (tool 3), its numeric nulls to 0 for Qty, whose "
         "type (a number or a text) the workflow does not list"},
        {"NoCondition",
         test::convertFixture("filter_without_condition.yxmd"),
         5,
         {},
         "Task002_NoCondition stands in for the workflow's tool Filter (tool 2), it names no condition"},
    };
    runConvertedUnattended(cases);
}

// Converted steps give the tool's rows with data the earlier shapes did not hold, read what they carry from the
// one tree of their settings and stop at conversion, named, where they cannot give them: an empty value ranks
// below every other in a Sort whatever its type, a simple Filter that ignores the time compares dates, a setting
// no mapping reads on an element it does read stops its step, a value a mapping already gives is no stop, and
// what the engine would refuse stops at conversion naming the field and the expression.
TEST_F(BuilderControllerTest, ConvertedStepsGiveTheToolsRowsWithOtherDataOrStopNamedUnattended) {
    const QString agg = "SELECT string_agg(coalesce(NULLIF(CAST(%1 AS VARCHAR), ''), '-'), ',' ORDER BY rowid) FROM %2";
    const QString multiRow =
        test::alteryxFixture("multirow_text_input_type.yxmd")
            .replace("<CreateField_Name>Previous</CreateField_Name>", "<CreateField_Name>N</CreateField_Name>")
            .replace("<OtherRows>Empty</OtherRows>", "<OtherRows>0 or Empty</OtherRows>");
    const AlteryxToKtoResult untyped = test::convertFixture("text_input_untyped_numbers.yxmd");
    // Both steps of the untyped input stop at conversion, each naming its field and expression.
    EXPECT_EQ(test::rowOf(untyped, "2")->note,
              "Not computed: its Average of Amount, which arrives as text: a number's aggregate over a text cannot be "
              "computed — make Amount numeric before this step — a run stops at Task002 until the step is rebuilt in "
              "KTO.");
    EXPECT_EQ(test::rowOf(untyped, "3")->note,
              "Not computed: its expression for Scaled [Amount] * 1.25, which the engine cannot compute as translated "
              "(No function matches the given name and argument types '*(VARCHAR, DECIMAL(3,2))') — a run stops at "
              "Task003 until the step is rebuilt in KTO.");
    const ConvertedRun cases[] = {
        {"Empties",
         test::convertFixture("sort_empty_values.yxmd"),
         0,
         {{agg.arg("Amount", "Task002_Empties"), {"-,-1.0,2.5,10.0"}},
          {agg.arg("Name", "Task003_Empties"), {"-,c,a,b"}},
          {agg.arg("Name", "Task004_Empties"), {"-,a,b,c"}},
          {agg.arg("Amount", "Task005_Empties"), {"10.0,2.5,-1.0,-"}}},
         ""},
        {"Days",
         test::convertFixture("filter_ignore_time.yxmd"),
         0,
         {{agg.arg("Name", "Task002_Days"), {"a,b"}},
          {agg.arg("Name", "Task003_Days"), {"a,b"}},
          {agg.arg("Name", "Task004_Days"), {"a"}}},
         ""},
        // Where no tool lists the field's type, a value that reads as a date-time is taken for one.
        {"Unlisted",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("filter_ignore_time.yxmd")
                 .replace("<Field name=\"T\" source=\"TextInput:\" type=\"DateTime\"/>", ""),
             "Unlisted"),
         0,
         {{agg.arg("Name", "Task002_Unlisted"), {"a,b"}}, {agg.arg("Name", "Task003_Unlisted"), {"a,b"}}},
         ""},
        {"CaseInsensitive",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("unique_input_order.yxmd")
                 .replace("<Properties><Configuration><UniqueFields><Field field=\"Key\"/></UniqueFields>",
                          "<Properties><Configuration><UniqueFields><Field field=\"Key\" caseSensitive=\"False\"/>"
                          "</UniqueFields>"),
             "CaseInsensitive"),
         5,
         {},
         "Task002_CaseInsensitive stands in for the workflow's tool Unique (tool 2), its setting `<Field field=\"Key\" "
         "caseSensitive=\"False\">` is not converted"},
        // The size of a Cross Tab's fields is a Concat's alone; a Select's field description only the look's.
        {"Sized",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("crosstab_declared_double.yxmd")
                 .replace("<Methods><Method method=\"Sum\"/></Methods>",
                          "<Methods><Method method=\"Sum\"/></Methods><FieldSize value=\"2048\"/>"),
             "Sized"),
         0,
         {{"SELECT Region, Q1, Q2 FROM Task004_Sized ORDER BY rowid",
           {"West|12.15|3", "North|10.61|NULL", "East|5.83|2"}}},
         ""},
        {"Described",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("select_order.yxmd")
                 .replace("<SelectField field=\"Cee\"", "<SelectField description=\"the third\" field=\"Cee\""),
             "Described"),
         0,
         {{"SELECT * FROM Task002_Fields_Described ORDER BY rowid", {"c1|a1|b1", "c2|a2|b2"}}},
         ""},
        // The created field's declared type tells the count from 0: 1, 2, 3.
        {"Counted",
         AlteryxToKtoWorkflowConverter::convertXml(QString(multiRow).replace("<Expression>[Row-1:Amount]</Expression>",
                                                                             "<Expression>[Row-1:N] + 1</Expression>"),
                                                   "Counted"),
         0,
         {{"SELECT Name, N FROM Task001_Counted ORDER BY rowid", {"a|1", "b|2", "c|3"}}},
         ""},
        {"Joined",
         AlteryxToKtoWorkflowConverter::convertXml(
             QString(multiRow)
                 .replace("<CreateField_Type>Int32</CreateField_Type>", "<CreateField_Type>V_String</CreateField_Type>")
                 .replace("<Expression>[Row-1:Amount]</Expression>", "<Expression>[Row-1:N] + [Name]</Expression>"),
             "Joined"),
         5,
         {},
         "Task002_Joined stands in for the workflow's tool MultiRowFormula (tool 2), its expression [Row-1:N] + [Name] "
         "for N, a text, whose + joins the texts row by row"},
        {"Regrouped",
         test::convertFixture("summarize_group_renamed_counted.yxmd"),
         0,
         {{"SELECT * FROM Task002_Names_Fields_Regrouped ORDER BY Grp", {"x|3|8", "y|1|2"}}},
         ""},
        {"Untyped",
         untyped,
         5,
         {},
         "stands in for the workflow's tool Summarize (tool 2), its Average of Amount, which arrives as text"},
    };
    runConvertedUnattended(cases);
}

// Settings whose values are what the mapping does run unattended as the tool gives them: a Union by name
// that gives every field, in the first input's order; Text To Columns putting the rest into the last column;
// a Multi-Row Formula reading 0 before the first row of a field the Text Input types.
TEST_F(BuilderControllerTest, ConvertedSettingsTheMappingFollowsRunAsTheToolGivesThemUnattended) {
    const ConvertedRun cases[] = {
        {"ByName",
         test::convertFixture("union_by_name_all.yxmd"),
         0,
         {{"SELECT * FROM Task003_ByName ORDER BY rowid", {"Ann|5|NULL", "Cy|2|NULL", "Bob|7|late"}}},
         ""},
        {"Last",
         AlteryxToKtoWorkflowConverter::convertXml(test::alteryxFixture("text_to_columns_split.yxmd")
                                                       .replace("<Flags", "<ErrorHandling>Last</ErrorHandling><Flags"),
                                                   "Last"),
         0,
         {{"SELECT Colours, Part1, Part2 FROM Task002_Last ORDER BY rowid",
           {"red|green|blue|red|green|blue", "x,y|x,y|NULL", "one|one|NULL"}}},
         ""},
        {"Typed",
         test::convertFixture("multirow_text_input_type.yxmd"),
         0,
         {{"SELECT Name, Amount, Previous FROM Task001_Typed ORDER BY rowid", {"a|10|0", "b|20|10", "c|5|20"}}},
         ""},
    };
    runConvertedUnattended(cases);
}

// What an Input reads, a Join keeps and a size cuts runs unattended as the tool gives it: a csv input's and a
// database query's record limit read the first rows in their source's order.
TEST_F(BuilderControllerTest, ConvertedLimitsSelectionsAndSizesGiveTheToolsRowsUnattended) {
    manager.execute("CREATE TABLE \"ledger.csv\" AS SELECT * FROM (VALUES ('East', '10', 'x'), ('West', '-100', "
                    "'y'), ('North', '5', 'z')) AS t(Region, Amount, Note)");
    manager.execute("CREATE TABLE ledger AS SELECT * FROM (VALUES ('East', 10), ('West', -100), ('North', 5)) AS "
                    "t(Region, Amount)");
    const ConvertedRun cases[] = {
        {"Limit",
         test::convertFixture("input_record_limit.yxmd"),
         0,
         {{"SELECT * FROM Task002_Limit ORDER BY rowid", {"East|10|x", "West|-100|y"}}},
         ""},
        {"FirstOne",
         AlteryxToKtoWorkflowConverter::convertXml(
             test::alteryxFixture("database_query.yxmd").replace("<File>", "<File RecordLimit=\"1\">"), "FirstOne"),
         0,
         {{"SELECT * FROM Task002_FirstOne ORDER BY rowid", {"East|10"}}},
         ""},
        // The Join's own Select: a field of each side dropped, one of each renamed, the right's Name under
        // the tool's Right_ prefix, in the order the author moved them to.
        {"Own",
         test::convertFixture("join_own_select.yxmd"),
         0,
         {{"SELECT string_agg(column_name, ',' ORDER BY column_index) FROM duckdb_columns() WHERE table_name = "
           "'Task003_Fields_Own'",
           {"Customer,ID,Right_Name,Amount,Code_Letter"}},
          {"SELECT * FROM Task003_Fields_Own ORDER BY ID", {"Ann|1|Anna|10|a", "Cy|3|Cyd|30|c"}}},
         ""},
        // A Formula's text of size 3, a Select's of size 2, a csv file's fields read 2 characters long.
        {"Sizes",
         test::convertFixture("text_sizes.yxmd"),
         0,
         {{"SELECT * FROM Task003_Fields_Sizes ORDER BY rowid", {"mi|mix", "ab|ab"}}},
         ""},
        {"Cut",
         AlteryxToKtoWorkflowConverter::convertXml(test::alteryxFixture("input_record_limit.yxmd")
                                                       .replace("RecordLimit=\"2\"", "RecordLimit=\"\"")
                                                       .replace("<Delimeter>", "<FieldLen>2</FieldLen><Delimeter>"),
                                                   "Cut"),
         0,
         {{"SELECT * FROM Task002_Cut ORDER BY rowid", {"Ea|10|x", "No|5|z", "We|-1|y"}}},
         ""},
    };
    runConvertedUnattended(cases);
}

// A workflow that reads through a database connection keeps its password out of the project: its query, in a
// form the engine does not read, stops the step naming the query (and the table in it), and neither the
// review, the saved flow, the run's failure, the batch output nor its log holds the password.
TEST_F(BuilderControllerTest, ADatabaseConnectionsPasswordReachesNoTableNameRunOrLog) {
    const QString password = "Wint3rSun";
    const AlteryxToKtoResult result = test::convertFixture("database_input.yxmd");
    for (const AlteryxImportMappingRow &row : result.mappingRows)
        EXPECT_FALSE((row.label + row.placedAs + row.note).contains(password)) << row.note.toStdString();
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Orders report"));
    EXPECT_TRUE(page->flow().task("Task001")->inputData.endsWith(
        "its query `SELECT Region, Amount FROM [dbo].[Orders] WHERE Amount > 0` is not converted: it does not read as "
        "the engine's selection of fields and rows from the one table it names"))
        << page->flow().task("Task001")->inputData.toStdString();
    EXPECT_FALSE(storedFlowJson(*page->flow().flowId).contains(password));
    runAndWait([&] { page->runCode(); });
    EXPECT_EQ(status("Task001"), TaskStatus::failed);
    const QString said = (dialogs.failures + notices).join('\n');
    EXPECT_TRUE(said.contains("Orders")) << said.toStdString();
    EXPECT_FALSE(said.contains(password)) << said.toStdString();

    page.reset();
    manager.closeProject();
    const QString log = dir.filePath("run.log");
    test::KorvelProcess batch(dir.path(), test::KorvelProcess::Kind::batch,
                              {path, "--run-flow", "Orders report", "--batch", "--log", log});
    EXPECT_EQ(batch.finish(), 5) << batch.output().toStdString();
    EXPECT_TRUE(batch.output().contains("ERROR: SQL execution stopped at task \"Task001_Orders_report\""))
        << batch.output().toStdString();
    EXPECT_FALSE(batch.output().contains(password)) << batch.output().toStdString();
    QFile logged(log);
    ASSERT_TRUE(logged.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(logged.readAll());
    EXPECT_TRUE(logText.contains("Orders")) << logText.toStdString();
    EXPECT_FALSE(logText.contains(password)) << logText.toStdString();
}

// A workflow that writes into a database table through a connection: the step stops, saying that writing
// into a database is not converted and naming the table, in the builder and in batch, also once a folder is
// put before the connection; no file named after the connection is written, and the password reaches neither
// the review, the task's file name, the saved flow, the run's failure nor the batch output.
TEST_F(BuilderControllerTest, ADatabaseOutputStopsItsStepAndKeepsThePasswordOut) {
    const QString password = "Wint3rSun";
    const AlteryxToKtoResult result = test::convertFixture("database_output.yxmd");
    for (const AlteryxImportMappingRow &row : result.mappingRows)
        EXPECT_FALSE((row.label + row.placedAs + row.note).contains(password)) << row.label.toStdString();
    EXPECT_TRUE(test::rowOf(result, "2")->note.contains("writes into the database table RegionTotals"))
        << test::rowOf(result, "2")->note.toStdString();
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Totals"));
    const RaruzazizTask *output = page->flow().task("Task002");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->exportFilename, "odbc:DSN=Sales;UID=ann;PWD=[REDACTED]|||RegionTotals");
    EXPECT_FALSE(output->inputData.contains(password)) << output->inputData.toStdString();
    EXPECT_FALSE(storedFlowJson(*page->flow().flowId).contains(password));

    const QString folder = dir.filePath("exports");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &path : {QString(), folder + "/odbc:DSN=Sales;UID=ann;PWD=[REDACTED]"}) {
        SCOPED_TRACE(path.toStdString());
        if (!path.isEmpty()) // the user chooses a folder for it, as the Export editor puts it before the name
            page->editTask("Task002", [&](RaruzazizTask &task) { task.inputData = "csv|" + path; });
        dialogs.failures.clear();
        runAndWait([&] { page->runCode(); });
        EXPECT_EQ(status("Task001"), TaskStatus::completed);
        EXPECT_EQ(status("Task002"), TaskStatus::failed);
        const QString said = dialogs.failures.join('\n');
        EXPECT_TRUE(said.contains("writes into a database through a connection, into the table \"RegionTotals\": "
                                  "writing into a database is not converted"))
            << said.toStdString();
        EXPECT_FALSE(said.contains(password)) << said.toStdString();
        // Counted in the flow's whole script: the Open Table's check ran as statement 1.
        EXPECT_EQ(dialogs.failedStatements.last(), 2);
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(QDir(dir.path()).entryList({"odbc*"}).isEmpty());
    }

    page.reset();
    manager.closeProject();
    test::KorvelProcess batch(dir.path(), test::KorvelProcess::Kind::batch, {path, "--run-flow", "Totals", "--batch"});
    EXPECT_EQ(batch.finish(), 5) << batch.output().toStdString();
    EXPECT_TRUE(batch.output().contains("ERROR: SQL execution stopped at task \"Task002_Totals\""))
        << batch.output().toStdString();
    EXPECT_TRUE(batch.output().contains("into the table \"RegionTotals\"")) << batch.output().toStdString();
    EXPECT_TRUE(batch.output().contains("[Statement ")) << batch.output().toStdString();
    EXPECT_FALSE(batch.output().contains(password)) << batch.output().toStdString();
    EXPECT_FALSE(batch.output().contains("completed successfully")) << batch.output().toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

// An Open Table whose table the project lacks stops at itself, naming the table and how to load it, where
// the step after it failed on the engine's "does not exist" and a flow of only that Open Table completed;
// once the table is loaded the flow runs.
TEST_F(BuilderControllerTest, AnOpenTableOfATableNotInTheProjectStopsAtItself) {
    const QString lone = test::workflow(test::tool("1", "AlteryxBasePluginsGui.DbFileInput.DbFileInput",
                                                   "<Configuration><File>C:\\Data\\orders.csv</File></Configuration>"));
    const struct {
        const char *flow;
        AlteryxToKtoResult result;
    } cases[] = {{"Orders", test::convertFixture("missing_table.yxmd")},
                 {"Lone", AlteryxToKtoWorkflowConverter::convertXml(lone, "Lone")}};
    QStringList flowIds;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flow);
        ASSERT_TRUE(page->importConvertedAlteryxWorkflow(c.result, c.flow));
        flowIds.append(*page->flow().flowId);
        dialogs.failures.clear();
        notices.clear();
        runAndWait([&] { page->runCode(); });
        EXPECT_EQ(status("Task001"), TaskStatus::failed);
        const QString said = dialogs.failures.join('\n');
        EXPECT_TRUE(said.contains("opens the table \"orders.csv\", which is not in this project — load it first"))
            << said.toStdString();
        EXPECT_FALSE(said.contains("sqlite_master")) << said.toStdString();
        for (const QString &notice : notices)
            EXPECT_FALSE(notice.startsWith("SQL executed successfully")) << notice.toStdString();
    }
    manager.execute("CREATE TABLE \"orders.csv\" AS SELECT * FROM (VALUES ('North', 40.0), ('West', 5.0)) "
                    "v(Region, Amount)");
    ASSERT_TRUE(page->loadFlowFromQuindle(flowIds.first()));
    dialogs.failures.clear();
    runAndWait([&] { page->runCode(); });
    EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
    EXPECT_EQ(rows("SELECT Region FROM Task002_Orders"), QStringList{"North"});
    manager.execute("DROP TABLE \"orders.csv\"");

    page.reset();
    manager.closeProject();
    test::KorvelProcess batch(dir.path(), test::KorvelProcess::Kind::batch, {path, "--run-flow", "Lone", "--batch"});
    EXPECT_EQ(batch.finish(), 5) << batch.output().toStdString();
    EXPECT_TRUE(batch.output().contains("opens the table \"orders.csv\", which is not in this project"))
        << batch.output().toStdString();
    EXPECT_FALSE(batch.output().contains("completed successfully")) << batch.output().toStdString();
}

// What other versions of the workflow format write is read as they mean it, run by run: Text Input values
// with their blanks, a Sort's SortFields, a Find Replace's FindField, ReplaceField and TargetField in either
// form, and a Join by record position; the review names what the file holds.
TEST_F(BuilderControllerTest, ConvertedSettingsInOtherFormsRunAsTheWorkflowMeansThem) {
    const struct {
        const char *fixture;
        const char *sql;
        QStringList rows;
    } cases[] = {
        {"text_input_blanks.yxmd",
         "SELECT Name, Code FROM Task001_text_input_blanks ORDER BY rowid",
         {"  john SMITH  |7", " ann  |8", "   |9", "Bo|NULL"}},
        {"text_input_blanks.yxmd",
         "SELECT '[' || Clean || ']' FROM Task001_text_input_blanks ORDER BY rowid",
         {"[john SMITH]", "[ann]", "[]", "[Bo]"}},
        {"settings_forms.yxmd", "SELECT Id FROM Task002_settings_forms ORDER BY rowid", {"3", "2", "1"}},
        {"settings_forms.yxmd",
         "SELECT Id, City FROM Task004_settings_forms ORDER BY Id",
         {"1|New York", "2|Los Angeles", "3|Oslo"}},
        {"settings_forms.yxmd",
         "SELECT Id, Name, Score FROM Task006_settings_forms ORDER BY Id",
         {"1|Ann|10", "2|Bob|20", "3|Cy|30"}},
    };
    QHash<QString, QString> flowIds;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const AlteryxToKtoResult result = test::convertFixture(c.fixture);
        for (const AlteryxImportMappingRow &row : result.mappingRows)
            for (const char *wrong : {"missing", "not found", "Field "})
                EXPECT_FALSE(row.note.contains(wrong)) << row.note.toStdString();
        const QString flow = QString(c.fixture).section('.', 0, 0);
        if (!flowIds.contains(flow)) {
            ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, flow));
            flowIds.insert(flow, *page->flow().flowId);
        } else {
            ASSERT_TRUE(page->loadFlowFromQuindle(flowIds.value(flow)));
        }
        dialogs.failures.clear();
        runAndWait([&] { page->runCode(); });
        EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
        EXPECT_EQ(rows(c.sql), c.rows);
    }
    const AlteryxToKtoResult forms = test::convertFixture("settings_forms.yxmd");
    EXPECT_TRUE(test::rowOf(forms, "4")
                    ->note.contains("finds the values of Short (R input) in City (F input) and "
                                    "replaces them with Long"))
        << test::rowOf(forms, "4")->note.toStdString();
    EXPECT_TRUE(test::rowOf(forms, "6")->note.startsWith("Join by record position"));
}

// Each translated expression is checked with the engine, also a Multi-Row Formula's after a Select, whose
// fields the check now follows; a declared type that would empty values ("1,234" as a Double) stops the
// step saying how many, in the builder and in batch.
TEST_F(BuilderControllerTest, TranslatedExpressionsAreCheckedAndADeclaredTypeCountsWhatItCannotRead) {
    const AlteryxToKtoResult result = test::convertFixture("expression_checks.yxmd");
    const AlteryxImportMappingRow *multiRow = test::rowOf(result, "4");
    EXPECT_EQ(multiRow->outcome, AlteryxImportOutcome::needsAttention);
    EXPECT_TRUE(multiRow->note.startsWith("Not computed: its expression for FullYear '20'-[Yr], which the engine "
                                          "cannot compute as translated"))
        << multiRow->note.toStdString();
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(result, "Years"));
    runAndWait([&] { page->runCode(); });
    EXPECT_EQ(status("Task002"), TaskStatus::failed);

    const QString said = dialogs.failures.join('\n');
    EXPECT_TRUE(said.contains("The formula for Value declares it DOUBLE, but 2 value(s) do not read as DOUBLE (for "
                              "example \"1,234\")"))
        << said.toStdString();

    page.reset();
    manager.closeProject();
    test::KorvelProcess batch(dir.path(), test::KorvelProcess::Kind::batch, {path, "--run-flow", "Years", "--batch"});
    EXPECT_EQ(batch.finish(), 5) << batch.output().toStdString();
    EXPECT_TRUE(batch.output().contains("2 value(s) do not read as DOUBLE")) << batch.output().toStdString();
}

// Two converted workflows share their tools' ids (Task002 with its rename Task002_Names, Task003): each flow's
// steps write tables of their own, so either runs after the other, in the builder and in batch, and leaves the
// other's results as they were.
TEST_F(BuilderControllerTest, TwoConvertedFlowsRunOneAfterTheOtherWithoutTouchingEachOthersTables) {
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(test::convertFixture("summarize_crosstab.yxmd"), "Report"));
    const QString report = *page->flow().flowId;
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(test::convertFixture("summarize_sort.yxmd"), "Costs"));
    const QString costs = *page->flow().flowId;
    EXPECT_EQ(taskNames(), QStringList({"Task001_Costs", "Task002_Costs", "Task002_Names_Costs", "Task003_Costs",
                                        "Task002_Names_Fields_Costs"}))
        << taskNames().join(' ').toStdString();
    const QStringList reportRows{"North|100|50", "South|70|NULL"};
    const QStringList costRows{"IT|8", "HR|2"};
    const auto expectBoth = [&] {
        EXPECT_EQ(rows("SELECT Region, Jan, Feb FROM Task003_Report ORDER BY Region"), reportRows);
        EXPECT_EQ(rows("SELECT Dept, TotalCost FROM Task003_Costs"), costRows);
    };
    for (const QString &flowId : {report, costs, report}) {
        SCOPED_TRACE(flowId.toStdString());
        ASSERT_TRUE(page->loadFlowFromQuindle(flowId));
        dialogs.failures.clear();
        runAndWait([&] { page->runCode(); });
        EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
        EXPECT_TRUE(notices.last().startsWith("SQL executed successfully!")) << notices.last().toStdString();
    }
    expectBoth();
    // A flow name that reads as the same name in a table's gives the whole flow the next free one.
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(test::convertFixture("summarize_sort.yxmd"), "Costs!"));
    EXPECT_EQ(taskNames(), QStringList({"Task001_Costs_2", "Task002_Costs_2", "Task002_Names_Costs_2",
                                        "Task003_Costs_2", "Task002_Names_Fields_Costs_2"}));
    runAndWait([&] { page->runCode(); });
    EXPECT_TRUE(dialogs.failures.isEmpty()) << dialogs.failures.join('\n').toStdString();
    EXPECT_EQ(rows("SELECT Dept, TotalCost FROM Task003_Costs_2"), costRows);
    expectBoth();

    page.reset();
    manager.closeProject();
    for (const char *flow : {"Costs", "Report", "Costs"}) {
        SCOPED_TRACE(flow);
        test::KorvelProcess batch(dir.path(), test::KorvelProcess::Kind::batch, {path, "--run-flow", flow, "--batch"});
        EXPECT_EQ(batch.finish(), 0) << batch.output().toStdString();
    }
    manager.openProject(path);
    expectBoth();
}

// Text Input tables are named after their tools where the author named them and never replace a table of
// the project; a cell that does not read as its column's type is NULL and counted rather than stopping the
// table and every Text Input after it.
TEST_F(BuilderControllerTest, TextInputTablesTakeTheirToolsNamesAndAnUnreadableCellDoesNotStopThem) {
    manager.execute("CREATE TABLE Servers AS SELECT 'mine' AS Owner");
    page->reloadTables();
    ASSERT_TRUE(page->importConvertedAlteryxWorkflow(test::convertFixture("named_text_inputs.yxmd"), "Usage"));
    EXPECT_EQ(scalar("SELECT Owner FROM Servers").toString(), "mine");
    EXPECT_EQ(page->flow().task("Task056")->inputData, "Servers_2");
    EXPECT_EQ(page->flow().task("Task057")->inputData, "Usage_days");
    EXPECT_EQ(page->flow().task("Task058")->inputData, "Task058_Usage");
    EXPECT_EQ(rows("SELECT Server, Sessions FROM Servers_2 ORDER BY Server"), QStringList({"alpha|NULL", "beta|56"}));
    EXPECT_TRUE(tableExists("Task058_Usage"));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_TRUE(notices.last().contains("Servers_2: 1 value of Sessions did not read as Int32 and is empty (NULL)"))
        << notices.last().toStdString();
}

// A converted flow's creation cancelled at any of its steps takes back the flow's row and the Text Input
// tables it had made, and the page keeps the flow it showed; let run to its end, the flow is there.
TEST_F(BuilderControllerTest, ACancelledImportTakesBackItsFlowAndTablesAndLeavesThePageAsItWas) {
    const QString before = newFlow("Before");
    openTable("Sales");
    ASSERT_TRUE(page->saveFlow());
    const AlteryxToKtoResult converted = test::convertFixture("whole_workflow.yxmd");
    const auto tableCount = [&] { return scalar("SELECT count(*) FROM duckdb_tables()").toLongLong(); };
    const qint64 flows = flowRows(), tables = tableCount();
    // The work asks six times whether it was cancelled: before the flow's row, before and after the
    // tables, after the fields, after the layout and after the save.
    for (int cancelAt = 1; cancelAt <= 6; ++cancelAt) {
        SCOPED_TRACE(cancelAt);
        int asked = 0;
        const auto prepared = page->alteryxImportWork(converted, "Sales Review", [&] { return ++asked >= cancelAt; })();
        EXPECT_TRUE(BuilderController::alteryxImportCancelled(prepared));
        EXPECT_FALSE(page->finishAlteryxImport(converted, prepared));
        EXPECT_EQ(flowRows(), flows);
        EXPECT_EQ(tableCount(), tables);
        EXPECT_EQ(page->flow().flowId, before);
        EXPECT_EQ(taskNames(), QStringList({"Sales"}));
        EXPECT_TRUE(page->flow().saved);
    }
    int asked = 0;
    const auto prepared = page->alteryxImportWork(converted, "Sales Review", [&] { return ++asked > 6; })();
    EXPECT_FALSE(BuilderController::alteryxImportCancelled(prepared));
    ASSERT_TRUE(page->finishAlteryxImport(converted, prepared));
    EXPECT_EQ(asked, 6);
    EXPECT_EQ(flowRows(), flows + 1);
    EXPECT_EQ(tableCount(), tables + 2);
    EXPECT_EQ(page->flow().flowName, "Sales Review");
    EXPECT_TRUE(page->flow().saved);
    // The saved row holds the laid-out flow the page shows.
    const Json stored = parseJson(storedFlowJson(*page->flow().flowId));
    ASSERT_EQ(stored["tasks"].size(), static_cast<size_t>(page->flow().tasks.size()));
    for (const Json &task : stored["tasks"])
        EXPECT_EQ(QPointF(task["position"]["x"].get<double>(), task["position"]["y"].get<double>()),
                  page->flow().task(jsonString(task, "id"))->position)
            << jsonString(task, "id").toStdString();
}

TEST_F(BuilderControllerTest, AFailedOrCancelledLoadLeavesThePageAsItWasAndRunsNothing) {
    const QString a = newFlow("A");
    openTable("Sales");
    extract("Big", "Amount > 10", "Big");
    ASSERT_TRUE(page->saveFlow());
    extract("Other", "Amount > 30", "Other", 200);
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('broken', 'Broken', "
                    "'{\"tasks\": [{\"id\": \"x\", \"name\": \"No type\"}]}')");
    const auto expectUnchanged = [&](bool saved) {
        EXPECT_EQ(page->flow().flowId, a);
        EXPECT_EQ(page->flow().flowName, "A");
        EXPECT_EQ(taskNames(), (QStringList{"Sales", "Big", "Other"}));
        EXPECT_EQ(page->flow().saved, saved);
        EXPECT_EQ(page->workspace().viewMode, UiViewMode::viewFlow);
    };

    dialogs.unsavedAnswers.push_back(UnsavedChangesAnswer::cancel);
    EXPECT_FALSE(page->loadFlowFromQuindle(QString("broken")));
    expectUnchanged(false);

    // Saved first (answer "save"), then the open fails: the run that should follow never starts.
    const qint64 logRows = scalar("SELECT count(*) FROM kto_meta.command_log").toLongLong();
    dialogs.unsavedAnswers.push_back(UnsavedChangesAnswer::save);
    ResultRow missing;
    missing.insert("flow_id", QString("no-such-flow"));
    page->runStoredFlow(missing);
    EXPECT_EQ(notices.last(), "Error: Flow not found in database");
    expectUnchanged(true);
    EXPECT_FALSE(page->runState().isFlowRunning());
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log").toLongLong(), logRows);

    // A stored document the loader cannot read leaves the canvas, identity and history alone.
    EXPECT_FALSE(page->loadFlowFromQuindle(QString("broken")));
    EXPECT_TRUE(notices.last().startsWith("Error loading workflow: ")) << notices.last().toStdString();
    expectUnchanged(true);
    EXPECT_FALSE(page->canUndo());
}

TEST_F(BuilderControllerTest, AFailingRunThenTheFixAndContinueRunsOnlyWhatIsIncomplete) {
    newFlow("Pipeline");
    const QString sales = openTable("Sales");
    const QString big = extract("Big", "NoSuchColumn > 10", "Big");
    const QString bigger = extract("Bigger", "Amount > 25", "Bigger", 200);
    page->connectTasks(sales, big);
    page->connectTasks(big, bigger);

    runAndWait([&] { page->runCode(); });
    EXPECT_EQ(notices.last(), "SQL execution stopped at task \"Big\" due to an error. Downstream tasks were not run.");
    EXPECT_EQ(status(sales), TaskStatus::completed);
    EXPECT_EQ(status(big), TaskStatus::failed);
    EXPECT_EQ(status(bigger), TaskStatus::notProcessed);
    EXPECT_TRUE(page->hasIncompleteRunnableTasks());
    EXPECT_TRUE(page->runState().canRun());

    // The editor saves the fix: the task and what lies downstream go back to not processed.
    page->editTask(big, [](RaruzazizTask &task) { task.filter = "Amount > 10"; });
    EXPECT_EQ(status(big), TaskStatus::notProcessed);
    EXPECT_EQ(status(sales), TaskStatus::completed);

    runAndWait([&] { page->continueIncompleteFlow(); });
    EXPECT_EQ(notices.last(), "SQL executed successfully! Database: " + path);
    for (const QString &id : {sales, big, bigger})
        EXPECT_EQ(status(id), TaskStatus::completed);
    EXPECT_EQ(scalar("SELECT count(*) FROM Bigger").toLongLong(), 2);
    EXPECT_FALSE(page->runState().isSelectiveRun());
    EXPECT_FALSE(page->hasIncompleteRunnableTasks());
    // The table list was reloaded after the run.
    EXPECT_TRUE(page->session().ktoTableNames.contains("Bigger"));
}

TEST_F(BuilderControllerTest, RunFromHereRerunsTheTaskAndItsDownstreamOnly) {
    newFlow("Pipeline");
    const QString sales = openTable("Sales");
    const QString big = extract("Big", "Amount > 10", "Big");
    const QString bigger = extract("Bigger", "Amount > 25", "Bigger", 200);
    page->connectTasks(sales, big);
    page->connectTasks(big, bigger);
    EXPECT_FALSE(page->canRunFromHere(big)); // its input has not run yet
    runAndWait([&] { page->runCode(); });
    ASSERT_EQ(status(bigger), TaskStatus::completed);

    manager.execute("INSERT INTO Sales VALUES (4, 99)");
    QList<TaskStatus> salesStatuses;
    QObject::connect(page.get(), &BuilderController::taskStatusesChanged, [&] { salesStatuses.append(status(sales)); });
    ASSERT_TRUE(page->canRunFromHere(big));
    runAndWait([&] { page->runFromHere(big); });
    EXPECT_EQ(notices.last(), "SQL executed successfully! Database: " + path);
    EXPECT_EQ(scalar("SELECT count(*) FROM Bigger").toLongLong(), 3);
    EXPECT_FALSE(salesStatuses.contains(TaskStatus::notProcessed)) << "the task upstream of the start kept its status";
    EXPECT_EQ(status(big), TaskStatus::completed);
    EXPECT_EQ(status(bigger), TaskStatus::completed);

    // A merge point whose other input has not run is left out of the walk, without a complaint.
    manager.execute("CREATE TABLE Customers AS SELECT * FROM (VALUES (1, 'Oslo')) v(CustomerID, City)");
    const QString customers = openTable("Customers", 300);
    const QString join = page->addTask({.type = "Join Table", .position = {400, 0}, .name = "Joined"});
    page->connectTasks(bigger, join);
    page->connectTasks(customers, join);
    dialogs.messages.clear();
    runAndWait([&] { page->runFromHere(big); });
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(status(join), TaskStatus::notProcessed);
    EXPECT_EQ(status(bigger), TaskStatus::completed);
}

TEST_F(BuilderControllerTest, StopDuringALongStatementEndsTheRunAndKeepsTheWindowFree) {
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    manager.execute("CREATE VIEW Slow AS SELECT i AS CustomerID, i AS Amount FROM range(20000000000) t(i) "
                    "WHERE kto_test_pause(i)");
    newFlow("Long");
    const QString slow = openTable("Slow");
    const QString heavy = extract("Heavy", "Amount > 0", "Heavy");
    const QString after = extract("After", "Amount > 0", "After", 200);
    page->connectTasks(slow, heavy);
    page->connectTasks(heavy, after);

    page->runCode();
    ASSERT_TRUE(waitUntil([&] { return status(heavy) == TaskStatus::inProgress; }));
    QThread::msleep(300); // the statement is under way
    EXPECT_TRUE(page->isKoEngineBusy());
    EXPECT_FALSE(page->loadFlowFromQuindle(QString("any")));
    EXPECT_EQ(notices.last(), "A flow or SQL script is still running. Stop it before opening another flow.");
    // Editing during the run waits for its end, so the next run does the task again.
    page->editTask(after, [](RaruzazizTask &task) { task.filter = "Amount > 1"; });

    QElapsedTimer clock;
    clock.start();
    page->stopFlowRun();
    EXPECT_TRUE(page->runState().isStopping());
    EXPECT_FALSE(page->runState().canRun());
    EXPECT_FALSE(page->runState().canStop());
    ASSERT_TRUE(waitUntil([&] { return !page->runState().isFlowRunning(); }, 15000));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(notices.last(), "Flow run stopped.");
    EXPECT_EQ(status(slow), TaskStatus::completed);
    EXPECT_EQ(status(heavy), TaskStatus::notProcessed);
    EXPECT_EQ(status(after), TaskStatus::notProcessed);
    EXPECT_FALSE(tableExists("After"));
    EXPECT_TRUE(page->runState().canRun());
    EXPECT_FALSE(page->runState().isStopRequested());
    EXPECT_TRUE(page->runState().loopProgress().isEmpty());
}

// A table dropped on the canvas, an undo and an Extract save read the project; during a run those reads
// go beside the run's statement, so each answers at once and still sees the project's tables.
TEST_F(BuilderControllerTest, TableDropUndoAndExtractSaveAnswerDuringALongStatement) {
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    manager.execute("CREATE VIEW Slow AS SELECT i AS CustomerID, i AS Amount FROM range(20000000000) t(i) "
                    "WHERE kto_test_pause(i)");
    manager.execute("CREATE TABLE Archive (CustomerID VARCHAR)"); // an append target of another shape
    newFlow("Long");
    const QString slow = openTable("Slow");
    const QString heavy = extract("Heavy", "Amount > 0", "Heavy");
    page->connectTasks(slow, heavy);
    const QString keep = extract("Keep", "", "Keep", 300);
    page->connectTasks(slow, keep);
    page->runCode();
    ASSERT_TRUE(waitUntil([&] { return status(heavy) == TaskStatus::inProgress; }));
    QThread::msleep(300); // the statement is under way
    ASSERT_TRUE(page->isKoEngineBusy());

    // Waiting behind the statement would last until the Stop below, so a bound of a second tells the two apart
    // and still leaves room for a machine busy with the whole suite (the read shares the engine's threads).
    const int kAnswersAtOnce = 1000 * kto::test::kSlowBuildFactor; // ms
    const auto timed = [](const std::function<void()> &step) {
        QElapsedTimer clock;
        clock.start();
        step();
        return clock.elapsed();
    };
    QString dropped;
    EXPECT_LT(timed([&] { dropped = openTable("Sales", 400); }), kAnswersAtOnce);
    EXPECT_EQ(page->flow().task(dropped)->getOutputFields().size(), 2);
    EXPECT_LT(timed([&] { page->undo(); }), kAnswersAtOnce);
    EXPECT_EQ(page->flow().task(dropped), nullptr);
    EXPECT_LT(timed([&] {
                  ASSERT_TRUE(page->applyTaskEdit(keep, {.title = "Keep",
                                                         .configuration = "CustomerID,Amount",
                                                         .filter = setExtractAppendMode(QString(), true),
                                                         .outputTableName = "Archive"}));
              }),
              kAnswersAtOnce);
    EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [](const QString &n) { return n.contains("Archive"); }))
        << notices.join(" | ").toStdString();
    EXPECT_TRUE(page->isKoEngineBusy());

    page->stopFlowRun();
    ASSERT_TRUE(waitUntil([&] { return !page->runState().isFlowRunning(); }, 15000));
}

// After an import the lists are read again, the table filters are forgotten, and the table the importer
// names (or else the first table that is new) opens in the table view; a name not in the list opens nothing.
TEST_F(BuilderControllerTest, AfterAnImportTheNewTableOpensWithItsFiltersForgotten) {
    int forgotten = 0;
    QObject::connect(page.get(), &BuilderController::tableFiltersForgotten, [&] { ++forgotten; });
    struct Case {
        const char *what;
        QStringList created;
        QString preferred;
        std::optional<QString> opened; // none: the view stays as it was
    };
    const std::vector<Case> cases{
        {"the importer's table", {"Imported"}, "Imported", "Imported"},
        {"its name as typed", {"Vendors"}, " vendors ", "Vendors"},
        {"the first new table", {"Zeta", "Alpha"}, "", "Alpha"},
        {"a name not in the list", {"Later"}, "Missing", std::nullopt},
        {"nothing new", {}, "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        page->showFlowCanvas();
        for (const QString &table : c.created)
            manager.execute("CREATE TABLE " + table + " AS SELECT 1 AS id");
        const int before = forgotten;
        page->afterNewTablesLoaded(c.preferred);
        EXPECT_EQ(forgotten, before + 1);
        for (const QString &table : c.created)
            EXPECT_TRUE(page->session().ktoTableNames.contains(table)) << table.toStdString();
        if (c.opened) {
            EXPECT_EQ(page->workspace().viewMode, UiViewMode::viewData);
            EXPECT_EQ(page->workspace().currentTableName.value_or(QString()), *c.opened);
        } else {
            EXPECT_EQ(page->workspace().viewMode, UiViewMode::viewFlow);
        }
    }
}

TEST_F(BuilderControllerTest, CloseWhileRunningAsksThenStopsAndWaits) {
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    manager.execute("CREATE VIEW Slow AS SELECT i AS CustomerID, i AS Amount FROM range(20000000000) t(i) "
                    "WHERE kto_test_pause(i)");
    newFlow("Long");
    const QString slow = openTable("Slow");
    const QString heavy = extract("Heavy", "Amount > 0", "Heavy");
    page->connectTasks(slow, heavy);
    page->runCode();
    ASSERT_TRUE(waitUntil([&] { return status(heavy) == TaskStatus::inProgress; }));

    dialogs.stopWhileRunning = false;
    EXPECT_FALSE(page->ensureCanCloseWhileBusy(false));
    EXPECT_TRUE(page->runState().isFlowRunning());
    dialogs.stopWhileRunning = true;
    EXPECT_TRUE(page->ensureCanCloseWhileBusy(true));
    EXPECT_FALSE(page->runState().isRunning());
    EXPECT_EQ(dialogs.asked, (QStringList{"new flow", "stop and close", "stop and exit"}));
}

TEST_F(BuilderControllerTest, UndoBringsBackGroups) {
    newFlow("Groups");
    const QString sales = openTable("Sales");
    const Json groups =
        Json::parse(R"([{"id":"grp_1","name":"Loop","memberTaskIds":[")" + sales.toStdString() + R"("]}])");
    page->setFlowGroups(groups);
    page->setFlowGroups(Json::array());
    ASSERT_TRUE(page->canUndo());
    page->undo();
    EXPECT_EQ(page->flow().groups, groups);
    EXPECT_FALSE(page->flow().saved);
    page->undo();
    EXPECT_EQ(page->flow().groups, Json::array());
    EXPECT_EQ(taskNames(), QStringList{"Sales"});
    page->redo();
    EXPECT_EQ(page->flow().groups, groups);

    // Undoing a connection takes the fields it carried away again; redo brings them back.
    const QString big = extract("Big", "Amount > 10", "Big");
    page->connectTasks(sales, big);
    ASSERT_EQ(page->flow().task(big)->getPrimaryInputFields().size(), 2);
    page->undo();
    EXPECT_TRUE(page->flow().connections.isEmpty());
    EXPECT_TRUE(page->flow().task(big)->getPrimaryInputFields().isEmpty());
    page->redo();
    EXPECT_EQ(page->flow().task(big)->getPrimaryInputFields().size(), 2);
    EXPECT_EQ(page->flow().task(sales)->outputFieldList.size(), 2);
}

TEST_F(BuilderControllerTest, PersistingTheLiveDataViewWritesOnlyThatKey) {
    const QString a = newFlow("A");
    openTable("Sales");
    ASSERT_TRUE(page->saveFlow());
    extract("Unsaved", "Amount > 1", "Unsaved");
    ASSERT_TRUE(page->persistLiveDataViewSettings(LiveDataViewSettings(true, 0.3, std::nullopt, true)));
    const Json stored = Json::parse(storedFlowJson(a).toStdString());
    EXPECT_EQ(stored["tasks"].size(), 1u);
    EXPECT_EQ(stored["liveDataView"]["enabled"], true);
    EXPECT_EQ(stored["liveDataView"]["liveUpdate"], true);
    EXPECT_FALSE(page->flow().saved); // the canvas edit is still unsaved
}

// Every way into a project checks its secrets: one this user's key cannot read asks for re-entry.
TEST_F(BuilderControllerTest, OpeningAProjectSaysWhichSecretsNeedReentry) {
    QTemporaryDir support;
    UserFolders::setAppSupportOverride(support.path());
    manager.execute("INSERT INTO kto_meta.secrets (secret_id, secret_name, secret_type, encrypted_secret) VALUES "
                    "('sec_1', 'Warehouse', 'Other', '')");
    manager.closeProject();
    page = newPage();
    notices.clear();
    ASSERT_TRUE(page->openProject(path));
    EXPECT_TRUE(notices.contains("One secret could not be decrypted with this user's key and requires re-entry. "
                                 "Open Tools > Secrets Manager."))
        << notices.join("\n").toStdString();
    EXPECT_TRUE(manager.isOpen()) << "the page keeps its project open";
    UserFolders::setAppSupportOverride({});
}

// The live data view of one flow (shown, split, previewing one of its tasks) is not the next flow's.
TEST_F(BuilderControllerTest, ANewFlowStartsWithoutThePreviousFlowsLiveDataView) {
    newFlow("A");
    const QString sales = openTable("Sales");
    ASSERT_TRUE(page->saveFlow());
    ASSERT_TRUE(page->persistLiveDataViewSettings(LiveDataViewSettings(true, 0.3, sales, true)));
    const QString b = newFlow("B");
    EXPECT_EQ(page->flow().liveDataView, LiveDataViewSettings());
    EXPECT_FALSE(page->flow().liveDataFollowTaskId);
    openTable("Sales");
    ASSERT_TRUE(page->saveFlow());
    const Json stored = Json::parse(storedFlowJson(b).toStdString());
    const Json none = LiveDataViewSettings().toJson();
    EXPECT_EQ(stored.value("liveDataView", none), none) << stored.dump();
}

TEST_F(BuilderControllerTest, ConfirmOrderShowsTheTaskExecutionOrder) {
    newFlow("Order");
    const QString big = extract("Big", "Amount > 10", "Big", 100);
    const QString sales = openTable("Sales", 0);
    page->connectTasks(sales, big);
    page->validateWorkflow();
    ASSERT_EQ(dialogs.executionOrders.size(), 1);
    const QList<ExecutionOrderRow> rows = dialogs.executionOrders.first();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].name, "Sales");
    EXPECT_EQ(rows[0].description, "Open Table - Sales");
    EXPECT_EQ(rows[1].number, 2);
    EXPECT_EQ(notices.last(), "Workflow validated successfully! The order of operations is correct.");
}

TEST_F(BuilderControllerTest, NewFlowStartsWithoutTheOldGroupsAndNeedsAProject) {
    newFlow("First");
    page->setFlowGroups(Json::parse(R"([{"id":"grp_1","name":"Loop","memberTaskIds":["x"]}])"));
    ASSERT_TRUE(page->saveFlow());
    newFlow("Second");
    EXPECT_EQ(page->flow().groups, Json::array());

    auto noProject = newPage();
    dialogs.names.push_back(QString("Orphan"));
    noProject->newFlow();
    EXPECT_EQ(notices.last(), "Open a Korvel project before creating a flow.");
    EXPECT_FALSE(noProject->flow().flowId);
}

TEST(BuilderSqlText, NamesAreQuotedWhenTheEngineWouldNotReadThemBare) {
    const std::vector<std::pair<QString, QString>> cases{
        {"Amount_2024", "Amount_2024"},
        {"Net Sales", "\"Net Sales\""},
        {"a\"b", "\"a\"\"b\""},
        {"select", "\"select\""},
        {"Select", "\"Select\""},
        {"2024", "\"2024\""},
        {"1st", "\"1st\""},
        {"", ""},
        {"customers", "customers"},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(BuilderSqlText::safeSqlName(name), expected) << name.toStdString();
    EXPECT_EQ(BuilderSqlText::sqlStringLiteral("O'Brien"), "'O''Brien'");
    EXPECT_EQ(BuilderSqlText::sqlStringLiteral("a''b\\n"), "'a''''b\\n'");
    EXPECT_EQ(BuilderSqlText::sqlStringLiteral(""), "''");
    // Every quoted form is read by the engine as the name itself.
    for (const QString name : {"select", "2024", "Net Sales"})
        EXPECT_EQ(DuckDbManager::queryEphemeral("SELECT 1 AS " + BuilderSqlText::safeSqlName(name)).first().names(),
                  QStringList{name});
}

TEST(BuilderRunState, FlagTransitions) {
    BuilderRunState state;
    EXPECT_TRUE(state.canRun());
    EXPECT_FALSE(state.requestStop()); // nothing to stop
    ASSERT_TRUE(state.beginFlowRun());
    EXPECT_FALSE(state.beginFlowRun());
    EXPECT_FALSE(state.beginScriptRun());
    EXPECT_FALSE(state.beginSelectiveRun());
    state.setLoopProgress("grp_1", 2, 5);
    EXPECT_EQ(state.loopProgress().value("grp_1"), (FlowGroupLoopProgress{2, 5}));
    EXPECT_TRUE(state.requestStop());
    EXPECT_TRUE(state.isStopping());
    EXPECT_TRUE(state.loopProgress().isEmpty());
    state.endFlowRun();
    EXPECT_FALSE(state.isRunning());
    EXPECT_FALSE(state.isStopRequested());

    ASSERT_TRUE(state.beginSelectiveRun());
    EXPECT_TRUE(state.isSelectiveRun());
    state.setLoopProgress("grp_1", 1, 3);
    state.queueStatusReset("t1");
    state.queueStatusReset("t1");
    state.endFlowRun(); // every run's end empties the loop progress
    EXPECT_FALSE(state.isSelectiveRun());
    EXPECT_TRUE(state.loopProgress().isEmpty());
    EXPECT_EQ(state.takeQueuedStatusResets(), QStringList{"t1"});
    EXPECT_TRUE(state.queuedStatusResets().isEmpty());

    ASSERT_TRUE(state.beginScriptRun());
    EXPECT_TRUE(state.canStop());
    EXPECT_FALSE(state.beginScriptRun());
    EXPECT_FALSE(state.beginFlowRun()); // one run at a time
    state.endScriptRun();
    EXPECT_TRUE(state.canRun());
}

TEST(BuilderScratchDatabase, LivesInThePrivatePerUserFolder) {
    const QString path = BuilderController::scratchWorkflowDatabasePath();
    EXPECT_TRUE(path.endsWith("/tamsor_workflow.duckdb"));
    const QString folder = QFileInfo(path).absolutePath();
    EXPECT_NE(folder, QDir(QDir::tempPath()).absolutePath());
    EXPECT_FALSE(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup));
}

TEST_F(BuilderControllerTest, AFlowFileLoadsOntoTheCanvasAndABrokenOneChangesNothing) {
    const QString file = dir.filePath("Review.kto.json");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"({"version":"1.4.0","workflowName":"From file","taskCounter":9,
        "tasks":[{"id":"a","type":"Open Table","name":"Sales","inputData":"Sales","position":{"x":10,"y":20}},
                 {"id":"b","type":"Extract Data","name":"Big","inputData":"CustomerID,Amount","filter":"Amount > 10",
                  "outputTableName":"Big","position":{"x":200,"y":20}}],
        "connections":[{"fromTaskId":"a","toTaskId":"b"}]})");
    out.close();
    newFlow("Stored");
    page->setFlowGroups(Json::parse(R"([{"id":"grp_1","name":"Loop","memberTaskIds":["x"]}])"));
    ASSERT_TRUE(page->saveFlow());

    ASSERT_TRUE(page->loadWorkflowFromFile(file));
    EXPECT_EQ(taskNames(), (QStringList{"Sales", "Big"}));
    EXPECT_EQ(page->flow().flowName, "From file");
    EXPECT_EQ(page->flow().workflowPath, file);
    EXPECT_TRUE(page->flow().saved);
    // Neither the stored flow's row nor its groups belong to the file's flow: a save must not overwrite it.
    EXPECT_FALSE(page->flow().flowId);
    EXPECT_EQ(page->flow().groups, Json::array());
    EXPECT_EQ(page->flow().task("b")->getPrimaryInputFields().size(), 2);
    runAndWait([&] { page->runCode(); });
    EXPECT_EQ(scalar("SELECT count(*) FROM Big").toLongLong(), 3);

    const BuilderFlow before = page->flow();
    QString error;
    EXPECT_FALSE(page->loadWorkflowFromFile(dir.filePath("missing.json"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(page->flow().tasks.size(), before.tasks.size());
    EXPECT_EQ(page->flow().flowName, "From file");
}

TEST_F(BuilderControllerTest, OpeningAnotherProjectAsksAboutTheUnsavedFlowFirst) {
    newFlow("A");
    openTable("Sales");
    QTemporaryDir otherDir;
    DuckDbManager scratch;
    const QString otherPath = QuindleProjectCreator::createProjectFile(scratch, otherDir.path(), "Other");

    dialogs.unsavedAnswers.push_back(UnsavedChangesAnswer::cancel);
    EXPECT_FALSE(page->openProject(otherPath));
    EXPECT_EQ(page->session().ktoProjectPath, path);
    EXPECT_EQ(taskNames(), QStringList{"Sales"});

    dialogs.unsavedAnswers.push_back(UnsavedChangesAnswer::discard);
    ASSERT_TRUE(page->openProject(otherPath));
    EXPECT_EQ(page->session().ktoProjectName, "Other");
    EXPECT_TRUE(page->flow().tasks.isEmpty());
    EXPECT_FALSE(page->flow().flowId);
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::blank);
    EXPECT_TRUE(page->session().flows.isEmpty());
    EXPECT_EQ(dialogs.asked.filter("unsaved").size(), 2);
    page.reset();
    manager.closeProject();
}

class BuilderSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir support;
    void SetUp() override { UserFolders::setAppSupportOverride(support.path()); }
    void TearDown() override { UserFolders::setAppSupportOverride({}); }
};

TEST_F(BuilderSettingsTest, TheSidebarWidthFromTheSettingsIsKeptInItsRange) {
    ScriptedDialogs dialogs;
    DuckDbManager manager;
    BuilderController page(AppMode::Quindle, manager, dialogs);
    for (const auto &[stored, shown] : std::vector<std::pair<double, double>>{{100, 180}, {1000, 540}, {300, 300}}) {
        AppSettings settings;
        settings.sidebarWidth = stored;
        settings.save();
        page.loadAppSettings();
        EXPECT_EQ(page.sidebarWidth(), shown) << stored;
        EXPECT_EQ(page.settings().sidebarWidth, stored);
    }
}

TEST_F(BuilderControllerTest, SavedScriptsRunOnTheWorkerAndStopEndsThem) {
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    const auto script = [&](const QString &id, const QString &body) {
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES (?, ?, ?)", {id, id, body});
        ResultRow row;
        row.insert("script_id", id);
        return row;
    };
    const auto runScript = [&](const ResultRow &row) {
        page->runSqlScript(row);
        ASSERT_TRUE(waitUntil([&] { return !page->runState().isRunning(); }));
    };
    runScript(script("ok", "CREATE TABLE Answer AS SELECT 42 AS v;"));
    EXPECT_EQ(notices.last(), "SQL executed successfully");
    EXPECT_EQ(scalar("SELECT v FROM Answer").toInt(), 42);
    EXPECT_TRUE(page->session().ktoTableNames.contains("Answer"));

    // A script's non-zero exit lets the run go on, and its end says so in place of the success.
    const QString exits = dir.filePath("exits.sh");
    QFile file(exits);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("exit 3\n");
    file.close();
    runScript(script("exits", "RUN EXTERNAL SCRIPT\nPATH = '" + exits + "'\nSTATUS_TASK = 'Job';\nSELECT 1;"));
    EXPECT_EQ(notices.last(), "The run went to its end, but not everything succeeded:\nExternal Script \"" + exits +
                                  "\" ended with exit code 3 (vScriptStatus.Job).");

    notices.clear();
    runScript(script("bad", "SELECT * FROM NoSuchTable;"));
    EXPECT_TRUE(notices.isEmpty()) << notices.join("; ").toStdString(); // the failure dialog reports it
    ASSERT_EQ(dialogs.failures.size(), 1);
    EXPECT_TRUE(dialogs.failures.first().contains("NoSuchTable"));

    ResultRow missing;
    missing.insert("script_id", QString("nope"));
    page->runSqlScript(missing);
    EXPECT_EQ(notices.last(), "Script not found");
    EXPECT_FALSE(page->runState().isRunning());

    // a script list that cannot be read is an error of the run, in its own words
    manager.execute("ALTER TABLE kto_meta.sql_scripts RENAME TO sql_scripts_away");
    page->runSqlScript(missing);
    EXPECT_TRUE(notices.last().startsWith("Error running script: ")) << notices.last().toStdString();
    manager.execute("ALTER TABLE kto_meta.sql_scripts_away RENAME TO sql_scripts");

    page->runSqlScript(script("long", "SELECT count(*) FROM range(20000000000) t(i) WHERE kto_test_pause(i);"));
    ASSERT_TRUE(page->runState().isScriptRunning());
    QThread::msleep(300);
    page->runCode(); // one run at a time
    EXPECT_FALSE(page->runState().isFlowRunning());
    page->stopFlowRun();
    ASSERT_TRUE(waitUntil([&] { return !page->runState().isRunning(); }, 15000));
    EXPECT_EQ(notices.last(), "SQL script stopped.");
}

TEST_F(BuilderControllerTest, ASaveWithTheLiveViewFollowingUpdatesContinuesTheFlowByItself) {
    const QString flowId = newFlow("Live");
    const QString sales = openTable("Sales");
    const QString big = extract("Big", "Amount > 10", "Big");
    page->connectTasks(sales, big);
    ASSERT_TRUE(page->saveFlow());
    runAndWait([&] { page->runCode(); });
    ASSERT_EQ(scalar("SELECT count(*) FROM Big").toLongLong(), 3);

    // Without the live view nothing runs after an edit.
    page->editTask(big, [](RaruzazizTask &task) { task.filter = "Amount > 25"; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->runState().isFlowRunning());
    EXPECT_EQ(status(big), TaskStatus::notProcessed);

    ASSERT_TRUE(page->persistLiveDataViewSettings(LiveDataViewSettings(true, 0.5, std::nullopt, true)));
    page->editTask(big, [](RaruzazizTask &task) { task.filter = "Amount > 35"; });
    ASSERT_TRUE(waitUntil([&] { return page->runState().isFlowRunning(); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return !page->runState().isFlowRunning(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(status(big), TaskStatus::completed);
    EXPECT_EQ(scalar("SELECT count(*) FROM Big").toLongLong(), 1);
    EXPECT_EQ(page->flow().liveDataView.selectedTaskId(), big);
    EXPECT_FALSE(page->flow().liveDataFollowTaskId);
    const Json stored = Json::parse(storedFlowJson(flowId).toStdString());
    EXPECT_EQ(stored["liveDataView"]["selectedTaskId"], big.toStdString());

    // An Open Table task that names its table is complete as soon as it is saved.
    page->clearTaskStatus();
    page->editTask(sales, [](RaruzazizTask &task) { task.name = "All sales"; });
    EXPECT_EQ(status(sales), TaskStatus::completed);
    ASSERT_TRUE(waitUntil([&] { return !page->runState().isFlowRunning(); }));
}

} // namespace

namespace {

QStringList fieldNames(const FieldList &fields) {
    QStringList names;
    for (const AclField &field : fields)
        names.append(field.name());
    return names;
}

TEST_F(BuilderControllerTest, RecalculatingFieldPropagationRepairsStaleListsFromTheFlowStart) {
    newFlow("Fields");
    const QString sales = openTable("Sales");
    const QString big = extract("Big", "Amount > 10", "Big");
    page->connectTasks(sales, big);
    ASSERT_EQ(fieldNames(page->flow().task(big)->getPrimaryInputFields()), (QStringList{"CustomerID", "Amount"}));
    // Lists gone stale: the task's own refresh only recomputes from what it already holds.
    page->editTask(big, [](RaruzazizTask &task) {
        task.setPrimaryInputFields({});
        task.clearOutputFields();
    });
    ASSERT_TRUE(page->flow().task(big)->getPrimaryInputFields().isEmpty());
    notices.clear();
    page->recalculateFieldPropagationFromStart();
    EXPECT_EQ(fieldNames(page->flow().task(big)->getPrimaryInputFields()), (QStringList{"CustomerID", "Amount"}));
    EXPECT_FALSE(page->flow().task(big)->getOutputFields().isEmpty());
    EXPECT_EQ(notices, (QStringList{"Field propagation recalculated from flow start."}));

    // Without a project it only says so; the ACL mode has no such command.
    auto bare = std::make_unique<BuilderController>(AppMode::Quindle, manager, dialogs);
    QStringList bareNotices;
    QObject::connect(bare.get(), &BuilderController::notice,
                     [&](const QString &text, NoticeTone, int) { bareNotices.append(text); });
    bare->recalculateFieldPropagationFromStart();
    EXPECT_EQ(bareNotices, (QStringList{"Open a Korvel project first."}));
    auto acl = std::make_unique<BuilderController>(AppMode::ACL_Raruzaziz, manager, dialogs);
    QObject::connect(acl.get(), &BuilderController::notice,
                     [&](const QString &text, NoticeTone, int) { bareNotices.append(text); });
    acl->recalculateFieldPropagationFromStart();
    EXPECT_EQ(bareNotices.size(), 1);
}

TEST_F(BuilderControllerTest, StopTaskMonitoringLetsTheRunFinishWithoutShowingItsStatuses) {
    kto::testing::EngineGate gate(manager);
    manager.execute("CREATE VIEW Slowish AS SELECT i AS CustomerID, i AS Amount FROM range(5000) t(i) "
                    "WHERE kto_test_gate(i)");
    newFlow("Watched");
    const QString slow = openTable("Slowish");
    const QString heavy = extract("Heavy", "Amount > 0", "Heavy");
    const QString after = extract("After", "Amount > 0", "After", 200);
    page->connectTasks(slow, heavy);
    page->connectTasks(heavy, after);

    // The scan of the view waits at the gate until the statuses have been looked at.
    gate.shut();
    page->runCode();
    ASSERT_TRUE(waitUntil([&] { return status(heavy) == TaskStatus::inProgress && gate.waits() > 0; }));
    page->stopFileMonitoring();
    EXPECT_EQ(status(slow), TaskStatus::completed) << "completed tasks stay completed";
    EXPECT_EQ(status(heavy), TaskStatus::notProcessed);
    EXPECT_TRUE(page->runState().isFlowRunning()) << "the run itself goes on";
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !page->runState().isFlowRunning(); }));
    EXPECT_TRUE(tableExists("After"));
    EXPECT_EQ(scalar("SELECT count(*) FROM After").toLongLong(), 4999);
    EXPECT_EQ(status(heavy), TaskStatus::notProcessed);
    EXPECT_EQ(status(after), TaskStatus::notProcessed);

    // The next run is watched again; it scans the view once more.
    runAndWait([&] { page->runCode(); });
    EXPECT_EQ(status(after), TaskStatus::completed);
}

TEST_F(BuilderControllerTest, GenerateSqlCodeIsAskedForTheOpenFlowOfTheOpenProject) {
    newFlow("Generated");
    const QString sales = openTable("Sales");
    const QString big = extract("Big", "Amount > 10", "Big");
    page->connectTasks(sales, big);
    const GenerateSqlRequest request = page->generateSqlRequest();
    EXPECT_EQ(request.mode, AppMode::Quindle);
    EXPECT_EQ(request.projectPath, path);
    EXPECT_EQ(request.currentFlowName, "Generated");
    EXPECT_TRUE(generatedSqlSavesIntoProject(request));
    const QString script = generateSqlForDialog(request);
    EXPECT_TRUE(script.contains("\"Big\"")) << script.toStdString();
    EXPECT_TRUE(script.contains("Amount > 10")) << script.toStdString();
}

} // namespace

// The sidebar width is stored alone: a setting stored elsewhere after the page read its copy (the ACL
// master switch, flipped on the settings page and left without saving) is not written back stale.
TEST(BuilderControllerSettings, StoringTheSidebarWidthKeepsWhatWasStoredElsewhere) {
    QTemporaryDir support;
    UserFolders::setAppSupportOverride(support.path());
    DuckDbManager manager;
    ScriptedDialogs dialogs;
    BuilderController page(AppMode::ACL_Raruzaziz, manager, dialogs);
    page.loadAppSettings();
    ASSERT_FALSE(page.settings().aclRaruzazizEnabled);
    AppSettings elsewhere = AppSettings::load();
    elsewhere.aclRaruzazizEnabled = true;
    elsewhere.aclExecutablePath = "/opt/acl/aclwin.exe";
    ASSERT_TRUE(elsewhere.save());

    EXPECT_TRUE(page.storeSidebarWidth(900)); // clamped
    const AppSettings stored = AppSettings::load();
    EXPECT_TRUE(stored.aclRaruzazizEnabled);
    EXPECT_EQ(stored.aclExecutablePath, QString("/opt/acl/aclwin.exe"));
    EXPECT_EQ(stored.sidebarWidth, 540);
    EXPECT_EQ(page.sidebarWidth(), 540);
    UserFolders::setAppSupportOverride({});
}
