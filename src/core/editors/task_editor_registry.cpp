/*
 * Ties task type names to their editor, save variant and follow-up field steps, and answers
 * questions about a row. A type name goes through find, with generic as the entry for names it
 * does not know, and the entry then goes to refusal and showsUpdateFieldFlow. The table and the
 * generic entry are built on first use and never change afterwards, so the pointers and references
 * handed out stay valid.
 */
#include "editors/task_editor_registry.h"

#include "model/task/raruzaziz_task.h"

namespace kto {

namespace {

using Id = TaskEditorId;
using Rule = UpdateFieldFlowRule;
using Variant = TaskApplyVariant;

// Step sets shared by several rows. A step not named keeps its default of false, so
// kDownstreamOnly runs neither the output nor the settings step.
constexpr TaskApplySteps kNone{};
constexpr TaskApplySteps kOutputsDownstream{.outputs = true, .downstream = true};
constexpr TaskApplySteps kFieldsAndSettings{.outputs = true, .settings = true, .downstream = true};
constexpr TaskApplySteps kEverything{.outputs = true, .settings = true, .downstream = true, .variables = true};
constexpr TaskApplySteps kDownstreamOnly{.downstream = true};

// Fills TaskEditorEntry by position, so the values must follow the order of the struct's members.
// A row starts without a mode restriction, and leaving out waits makes waitsForClose true.
TaskEditorEntry row(const char *type, Id editor, Rule rule, Variant variant, TaskApplySteps steps, bool waits = true) {
    return {QString::fromUtf8(type), editor, rule, variant, steps, false, {}, waits};
}

TaskEditorEntry quindleOnly(TaskEditorEntry entry, const char *notice) {
    entry.quindleOnly = true;
    entry.refusedNotice = QString::fromUtf8(notice);
    return entry;
}

QList<TaskEditorEntry> buildEntries() {
    // Shorthand for the usual rule; rows that spell out Rule::status behave the same. Type names
    // must stay unique, because find stops at the first match and would never reach a second row
    // of that name.
    const Rule list = Rule::status;
    return {
        row("Open Table", Id::openTable, Rule::none, Variant::openTable, kNone),
        row("Import Data", Id::importData, Rule::none, Variant::importData, kNone),
        row("Extract Data", Id::extractData, list, Variant::extractData, kFieldsAndSettings, false),
        row("Sort Data", Id::sortData, list, Variant::common, kFieldsAndSettings, false),
        row("Find and Replace", Id::findReplace, Rule::status, Variant::findReplace, kFieldsAndSettings),
        row("Join Table", Id::joinTable, list, Variant::joinTable, kFieldsAndSettings),
        row("Running Totals", Id::runningTotals, list, Variant::runningTotals, kDownstreamOnly, false),
        row("Summarize", Id::summarize, list, Variant::common, kOutputsDownstream, false),
        row("Export Data", Id::exportData, Rule::statusExceptExportAliases, Variant::common, kEverything, false),
        row("Export to Excel", Id::exportData, Rule::statusExceptExportAliases, Variant::common, kEverything, false),
        row("Export to Delimited", Id::exportData, Rule::statusExceptExportAliases, Variant::common, kEverything,
            false),
        quindleOnly(row("Export to PNG", Id::exportPng, Rule::none, Variant::exportPng, {.settings = true}, false),
                    "Export to PNG tasks are available in Korvel mode."),
        quindleOnly(
            row("Visualization", Id::visualization, Rule::status, Variant::common, {.outputs = true, .settings = true}),
            "Visualization tasks are available in Korvel mode."),
        row("Append", Id::append, list, Variant::append, kDownstreamOnly),
        row("Duplicates", Id::duplicates, list, Variant::common, kOutputsDownstream),
        row("Define Field", Id::defineField, list, Variant::common, kFieldsAndSettings),
        row("Cleanse Fields", Id::cleanseFields, list, Variant::cleanseFields, kFieldsAndSettings),
        row("Python", Id::noEditor, Rule::none, Variant::common, kNone, false),
        row("Comments", Id::comments, list, Variant::common, kDownstreamOnly),
        row("Set Variable", Id::setVariable, list, Variant::common, kEverything),
        row("Do SCRIPT", Id::doScript, Rule::none, Variant::common, kDownstreamOnly),
        row("Do Flow", Id::doFlow, Rule::none, Variant::doFlow, {.settings = true, .downstream = true}),
        row("External Script", Id::externalScript, Rule::none, Variant::common,
            {.outputs = true, .settings = true, .variables = true}),
        row("Input", Id::macroDisabled, Rule::none, Variant::common, kNone, false),
        row("Output", Id::macroDisabled, Rule::none, Variant::common, kNone, false),
        row("Macro", Id::macroDisabled, Rule::none, Variant::common, kNone, false),
        row("Sample", Id::sample, list, Variant::common, kDownstreamOnly),
        row("Count", Id::count, list, Variant::count, kEverything, false),
        row("Total", Id::total, list, Variant::common, kEverything, false),
        row("Statistics", Id::statistics, list, Variant::common, kEverything),
        row("Benford Analysis", Id::benfordAnalysis, list, Variant::benford, kEverything),
        row("Sequence", Id::sequence, list, Variant::common, kNone),
        row("Flatten File", Id::flattenFile, list, Variant::common, kFieldsAndSettings),
        row("Crosstab", Id::crosstab, list, Variant::common, kOutputsDownstream),
        row("Unpivot", Id::unpivot, list, Variant::common, kOutputsDownstream),
        row("Unique", Id::unique, list, Variant::common, kOutputsDownstream),
        row("Text to Columns", Id::textToColumns, list, Variant::common, kOutputsDownstream),
    };
}

} // namespace

const QList<TaskEditorEntry> &TaskEditorRegistry::entries() {
    static const QList<TaskEditorEntry> table = buildEntries();
    return table;
}

const TaskEditorEntry *TaskEditorRegistry::find(const QString &typeName) {
    for (const TaskEditorEntry &entry : entries())
        if (entry.typeName == typeName)
            return &entry;
    // An empty name ends here too, since no row has one; the generic entry is outside the table
    // and is never found.
    return nullptr;
}

const TaskEditorEntry &TaskEditorRegistry::generic() {
    // With renameOnly and no steps, a save through this entry changes the title and leaves the
    // task's configuration as it was.
    static const TaskEditorEntry entry{
        QString(), TaskEditorId::noEditor, UpdateFieldFlowRule::none, TaskApplyVariant::renameOnly, {}, false, {},
        false};
    return entry;
}

// The row's rule and the task's status must both allow it: a Do Flow task has Rule::none and gives
// false even when its fields need attention.
bool TaskEditorRegistry::showsUpdateFieldFlow(const TaskEditorEntry &entry, const RaruzazizTask &task) {
    if (entry.updateFieldFlow == UpdateFieldFlowRule::none || task.fieldPropagationStatus != kFieldFlowNeedsAttention)
        return false;
    // The three export names share one editor, so the task's type tells them apart: with the same
    // status, Export Data gives true, Export to Excel and Export to Delimited give false.
    if (entry.updateFieldFlow == UpdateFieldFlowRule::statusExceptExportAliases)
        return task.type == QLatin1String("Export Data");
    return true;
}

QString TaskEditorRegistry::refusal(const TaskEditorEntry &entry, AppMode mode) {
    // Tested before the mode, so Input, Output and Macro are refused in every mode.
    if (entry.editor == TaskEditorId::macroDisabled)
        return QStringLiteral("Macros are disabled in this build (planned for a later release).");
    if (entry.quindleOnly && mode != AppMode::Quindle)
        return entry.refusedNotice;
    // Empty means only that there is no notice to show, not that an editor exists: Python, with
    // noEditor, ends here as well.
    return {};
}

} // namespace kto
