/*
 * Holds the tour's script as fixed tables and answers lookups on it. Each enum value doubles as an
 * index: the step names, the target names and the step contents are read by casting the value to a
 * number, so these lists must keep the order of their enums. Moving along the tour is arithmetic
 * on the same values, with welcome first and complete last. The contents are built on first use
 * and then shared by reference, and there is no other state apart from a cached pattern.
 */
#include "tour/ftx_steps.h"

#include <QRegularExpression>
#include <array>

namespace kto {

namespace {

// Entry i is the name of the step with value i. Adding, moving or removing a step means changing
// the enum, this array with its size, and buildContents() together. A list shorter than the
// declared size still compiles and leaves null pointers at the end, while a longer one does not
// compile. Because names are stored in settings, renaming an entry makes fromName() reject values
// saved under the old name.
constexpr std::array<const char *, 24> kStepNames{"welcome",
                                                  "importData",
                                                  "viewTable",
                                                  "tableQuickFilter",
                                                  "tableQuickSort",
                                                  "createFlow",
                                                  "addTableToFlow",
                                                  "addExtractTask",
                                                  "connectExtractTask",
                                                  "configureExtractTask",
                                                  "addSort",
                                                  "flowAutoLayout",
                                                  "flowUndoRedo",
                                                  "flowSave",
                                                  "flowViewSql",
                                                  "runIndividualTask",
                                                  "viewTaskData",
                                                  "viewLog",
                                                  "createScriptFromLog",
                                                  "reopenFlow",
                                                  "exportAddExcel",
                                                  "exportConfigureExcel",
                                                  "exportRunFlow",
                                                  "complete"};

// Both strings are plain ASCII literals, which is why the lookups below can read them as Latin-1
// and nothing here owns memory.
struct TargetInfo {
    const char *name;
    const char *debugLabel;
};

// Indexed by FtxHighlightTarget, so the rows must follow that enum's order. A swapped pair would
// still compile, but targetName() and targetDebugLabel() would then answer for the wrong control.
// The debug label has to equal the one on the control's key, so change both sides together.
constexpr std::array<TargetInfo, 15> kTargets{{
    {"addTable", "ftx_add_table"},
    {"tablesList", "ftx_tables_list"},
    {"tableQuickFilterBar", "ftx_table_quick_filter"},
    {"tableColumnHeaders", "ftx_table_column_headers"},
    {"newFlow", "ftx_new_flow"},
    {"flowsList", "ftx_flows_list"},
    {"flowCanvas", "ftx_flow_canvas"},
    {"taskPalette", "ftx_task_palette"},
    {"autoLayoutButton", "ftx_auto_layout"},
    {"undoRedoButtons", "ftx_undo_redo"},
    {"saveFlowButton", "ftx_save_flow"},
    {"generateSqlButton", "ftx_generate_sql"},
    {"runSqlButton", "ftx_run_sql"},
    {"commandLog", "ftx_command_log"},
    {"saveSqlScriptButton", "ftx_save_sql_script"},
}};

// Joins two texts with a blank line between them. Each part is decoded as UTF-8, so non-ASCII
// characters are allowed in either.
QString paragraphs(const char *first, const char *second) {
    return QString::fromUtf8(first) + QStringLiteral("\n\n") + QString::fromUtf8(second);
}

// Builds an interactive step, which always has a success text, a target and a video. The video is
// given as a bare file name without folder or extension: "FTX_SaveFlow" becomes
// "assets/ftx/FTX_SaveFlow.mp4". The two texts are taken by value and moved into the result, so
// passing temporaries costs no extra copy.
FtxStepContent step(FtxStepId id, const char *title, QString instruction, QString success, FtxHighlightTarget target,
                    const char *video) {
    return {id,
            QString::fromUtf8(title),
            std::move(instruction),
            std::move(success),
            target,
            QStringLiteral("assets/ftx/") + QString::fromUtf8(video) + QStringLiteral(".mp4")};
}

// The list must hold one entry per FtxStepId in enum order, because content() picks an entry by
// position and does not compare its id. A missing entry would shift the texts of the steps after
// it.
QList<FtxStepContent> buildContents() {
    using S = FtxStepId;
    using T = FtxHighlightTarget;
    const auto one = [](const char *text) { return QString::fromUtf8(text); };
    // Welcome and complete are written out directly because step() would give them a success text,
    // a target and a video; readers of the content must therefore check those three optionals
    // before use. Several steps may share a target, as the flow canvas shows. The texts quote
    // labels such as Generate SQL Code, so they need to change along with the controls. Both
    // filter steps ask for Salary > 80000, the words looksLikeSalaryOver80kFilter() searches for;
    // change the example and that check together.
    return {
        {S::welcome, QStringLiteral("Welcome"), QString(), std::nullopt, std::nullopt, std::nullopt},
        step(S::importData, "Import sample data",
             paragraphs("Let's begin by importing a sample employee table.",
                        "Click the + next to Tables, choose CSV, and import Sample_Employees.csv."),
             paragraphs("Great! You have imported your first table.",
                        "A table is a collection of records and fields that can be analyzed."),
             T::addTable, "FTX_AddNewTable"),
        step(S::viewTable, "View the table",
             paragraphs("Double-click your imported table in the sidebar to view the contents.",
                        "Notice the rows and columns. Every analysis starts with one or more tables."),
             one("You opened the table preview."), T::tablesList, "FTX_ViewTable_Sidebar"),
        step(S::tableQuickFilter, "Quick filter",
             paragraphs("Use the filter bar above the table to narrow rows quickly.",
                        "Type a condition such as Salary > 80000 and press Enter."),
             one("The table now shows only matching rows."), T::tableQuickFilterBar, "FTX_Flow_TableFilterView"),
        step(S::tableQuickSort, "Quick sort",
             // Names the entries of the viewer's header menu as that menu spells them.
             paragraphs("Right-click a column header to sort without building a flow.",
                        "Choose Quicksort ascending or Quicksort descending on Salary."),
             one("The table is sorted by your chosen column."), T::tableColumnHeaders, "FTX_Flow_TableQuickSort"),
        step(S::createFlow, "Create a flow",
             paragraphs("Flows let you automate analysis steps.",
                        "Click + next to Flows and name your flow Employee Analysis."),
             paragraphs("Excellent.", "Flows contain tables and tasks."), T::newFlow, "FTX_CreateFlow"),
        step(S::addTableToFlow, "Add the table to the flow",
             paragraphs("Drag your employee table from the sidebar onto the flow canvas.",
                        "This creates an Open Table task as the data source."),
             one("Tables provide the source data for tasks."), T::flowCanvas, "FTX_Flow_DragTableOntoFlow"),
        step(S::addExtractTask, "Add Extract Data",
             paragraphs("Tasks perform analysis operations.",
                        "Drag Extract Data from the task bar onto the flow canvas."),
             one("Extract Data is on the canvas."), T::taskPalette, "FTX_Flow_DragDownExtractTask"),
        step(S::connectExtractTask, "Connect Open Table to Extract Data",
             paragraphs("Tasks run in order along connectors.",
                        "Drag from Open Table's output connector to Extract Data's input."),
             one("Open Table now feeds into Extract Data."), T::flowCanvas, "FTX_Flow_ConnectorJoin"),
        step(S::configureExtractTask, "Configure the filter",
             paragraphs("Set which rows to keep.", "Double-click Extract Data and add a filter: Salary > 80000."),
             one("The filter keeps employees earning more than $80,000."), T::flowCanvas, "FTX_Flow_ExtractTaskFilter"),
        step(S::addSort, "Add a Sort Data task",
             paragraphs("Now let's sort the results.",
                        "Drag Sort Data onto the canvas, connect it after Extract Data, and sort Salary descending."),
             one("Results will sort from highest salary to lowest when you run the flow."), T::taskPalette,
             "FTX_AddSortTask"),
        step(S::flowAutoLayout, "Auto layout",
             paragraphs("Arrange tasks neatly on the canvas.", "Click Auto Layout on the toolbar."),
             one("Tasks are laid out in a readable order."), T::autoLayoutButton, "FTX_AutoLayout"),
        step(S::flowUndoRedo, "Undo and redo",
             paragraphs("Made a mistake? Use Undo and Redo on the toolbar.", "Try clicking Undo once, then Redo."),
             one("You can always step backward or forward through edits."), T::undoRedoButtons, "FTX_UndoRedo"),
        step(S::flowSave, "Save your flow",
             paragraphs("Save your work so changes are kept in the project.", "Click Save on the toolbar."),
             one("Your flow is saved to the project."), T::saveFlowButton, "FTX_SaveFlow"),
        step(S::flowViewSql, "View SQL code",
             paragraphs("See the SQL your flow will run.", "Click Generate SQL Code on the toolbar."),
             one("The generated SQL reflects your flow tasks and connections."), T::generateSqlButton,
             "FTX_Flow_ViewSQL"),
        step(S::runIndividualTask, "Run your flow",
             paragraphs("Run the tasks to materialize your analysis.", "Click Run SQL Code on the toolbar."),
             one("Your flow ran and created output tables."), T::runSqlButton, "FTX_RunFlow"),
        step(S::viewTaskData, "View task data",
             paragraphs("Inspect the output from a task.", "Right-click a task on the canvas and choose View Data."),
             one("You can preview any task output this way."), T::flowCanvas, "FTX_Flow_ViewData"),
        step(S::viewLog, "View the log",
             paragraphs("Every action in Korvel Zivavador is recorded in the log.",
                        "Double-click Command Log in the sidebar."),
             one("The log shows commands generated by Korvel \u2014 helpful for troubleshooting and scripts."),
             T::commandLog, "FTX_ViewLog"),
        step(S::createScriptFromLog, "Create a script from the log",
             paragraphs("Select a log entry, then click Save As New SQL Script.",
                        "Scripts let you reuse and automate commands."),
             one("You saved a command as a reusable script."), T::saveSqlScriptButton, "FTX_ScriptFromLog"),
        step(S::reopenFlow, "Reopen your flow",
             paragraphs("Return to the flow to add an export step.",
                        "Double-click your flow under Visual Flows in the sidebar."),
             one("Your flow is open and ready to edit."), T::flowsList, "FTX_ReopenFlow"),
        step(S::exportAddExcel, "Add Export Data",
             paragraphs("Drag Export Data from the task palette onto the canvas.", "Connect it after your last task."),
             one("Export Data is on the canvas."), T::taskPalette, "FTX_Flow_AddExcelExport"),
        step(S::exportConfigureExcel, "Configure the export",
             paragraphs("Set where the Excel file is written.",
                        "Double-click the Export Data task, choose Excel, and edit the output file path."),
             one("The export path is configured."), T::flowCanvas, "FTX_ExcelExportSetup"),
        step(S::exportRunFlow, "Run and export",
             paragraphs("Run the flow to write the Excel file.", "Click Run SQL Code on the toolbar."),
             one("Congratulations \u2014 you completed your first analysis and exported the results."), T::runSqlButton,
             "FTX_Flow_RunFinalFlow"),
        {S::complete, QStringLiteral("Complete"), QString(), std::nullopt, std::nullopt, std::nullopt},
    };
}

} // namespace

namespace FtxSteps {

// at() checks the index, so a number cast to FtxStepId from outside the enum's range throws
// std::out_of_range instead of reading past the array.
QString name(FtxStepId step) { return QString::fromLatin1(kStepNames.at(static_cast<size_t>(step))); }

QString text(FtxStepId step) { return QStringLiteral("FtxStepId.") + name(step); }

// The inverse of name(): the position of the matching entry is the step's value. An unknown or
// empty name gives no step, so a caller restoring a stored name has to handle that case.
std::optional<FtxStepId> fromName(const QString &stepName) {
    for (size_t i = 0; i < kStepNames.size(); ++i)
        if (stepName == QLatin1String(kStepNames.at(i)))
            return static_cast<FtxStepId>(i);
    return std::nullopt;
}

// Relies on the enum values being consecutive: exportRunFlow is 22, so its successor is 23,
// complete.
std::optional<FtxStepId> next(FtxStepId step) {
    // Without this stop the cast below would produce 24, a value with no name and no content.
    if (step == FtxStepId::complete)
        return std::nullopt;
    return static_cast<FtxStepId>(static_cast<int>(step) + 1);
}

// Takes the values from importData, 1, up to but not including complete, 23, which makes 22 steps.
// A new step placed between those two is included without a change here, whereas one placed before
// importData would be left out.
QList<FtxStepId> interactiveSteps() {
    QList<FtxStepId> steps;
    for (int i = static_cast<int>(FtxStepId::importData); i < static_cast<int>(FtxStepId::complete); ++i)
        steps.append(static_cast<FtxStepId>(i));
    return steps;
}

// The reference points into a list that lives until the program ends, so callers may keep it.
const FtxStepContent &content(FtxStepId step) {
    // A function-local static is initialised once, on the first call, even when several threads
    // arrive together.
    static const QList<FtxStepContent> contents = buildContents();
    // Unlike std::array::at(), QList::at() checks its index only by an assertion, so in a release
    // build the value passed in must be a real step.
    return contents.at(static_cast<int>(step));
}

// Returns the identifier spelled as in the enum, which targetText() extends with its prefix;
// targetDebugLabel() reads the other column of the same row.
QString targetName(FtxHighlightTarget target) {
    return QString::fromLatin1(kTargets.at(static_cast<size_t>(target)).name);
}

QString targetText(FtxHighlightTarget target) { return QStringLiteral("FtxHighlightTarget.") + targetName(target); }

QString targetDebugLabel(FtxHighlightTarget target) {
    return QString::fromLatin1(kTargets.at(static_cast<size_t>(target)).debugLabel);
}

// Works on the text alone without parsing it. For example, " Salary > 80 000 " is reduced to
// "salary>80000", which contains both parts, while "Salary > 8000" fails on the number.
bool looksLikeSalaryOver80kFilter(const QString &filter) {
    // Static so that the pattern is compiled once rather than on every call.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QString compact = filter.toLower().remove(whiteSpace);
    return compact.contains(QLatin1String("salary")) && compact.contains(QLatin1String("80000"));
}

} // namespace FtxSteps

} // namespace kto
