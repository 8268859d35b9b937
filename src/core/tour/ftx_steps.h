#pragma once

// The guided tour's fixed content: its steps in order, the controls they point at, and the text, target
// and video of each step.

#include <QList>
#include <QString>
#include <optional>

namespace kto {

// In tour order; the names are what the settings store.
enum class FtxStepId {
    welcome,
    importData,
    viewTable,
    tableQuickFilter,
    tableQuickSort,
    createFlow,
    addTableToFlow,
    addExtractTask,
    connectExtractTask,
    configureExtractTask,
    addSort,
    flowAutoLayout,
    flowUndoRedo,
    flowSave,
    flowViewSql,
    runIndividualTask,
    viewTaskData,
    viewLog,
    createScriptFromLog,
    reopenFlow,
    exportAddExcel,
    exportConfigureExcel,
    exportRunFlow,
    complete,
};

enum class FtxHighlightTarget {
    addTable,
    tablesList,
    tableQuickFilterBar,
    tableColumnHeaders,
    newFlow,
    flowsList,
    flowCanvas,
    taskPalette,
    autoLayoutButton,
    undoRedoButtons,
    saveFlowButton,
    generateSqlButton,
    runSqlButton,
    commandLog,
    saveSqlScriptButton,
};

struct FtxStepContent {
    FtxStepId id = FtxStepId::welcome;
    QString title;
    QString instruction;
    std::optional<QString> successText;
    std::optional<FtxHighlightTarget> target;
    std::optional<QString> mediaAsset;
};

namespace FtxSteps {

QString name(FtxStepId step);
// "FtxStepId." and the name.
QString text(FtxStepId step);
// Exact, case-sensitive.
std::optional<FtxStepId> fromName(const QString &name);
// The step after this one in tour order; none after complete.
std::optional<FtxStepId> next(FtxStepId step);
// Every step but welcome and complete, in order.
QList<FtxStepId> interactiveSteps();
const FtxStepContent &content(FtxStepId step);

QString targetName(FtxHighlightTarget target);
// "FtxHighlightTarget." and the name.
QString targetText(FtxHighlightTarget target);
// The debug label of the key that marks the target's control ("ftx_add_table").
QString targetDebugLabel(FtxHighlightTarget target);

// True when the filter, lower-cased and without white space, mentions both "salary" and "80000".
bool looksLikeSalaryOver80kFilter(const QString &filter);

} // namespace FtxSteps

} // namespace kto
