// The settings and field-flow status rules of the canvas task, selected by the exact type text.
#include "model/task/do_flow_config.h"
#include "model/macro/macro_calling_config.h"
#include "model/codecs/export_data_config.h"
#include "model/codecs/find_replace_config.h"
#include "model/codecs/join_table_config.h"
#include "model/codecs/python_task_config.h"
#include "model/codecs/text_to_columns_config.h"
#include "model/codecs/unique_config.h"
#include "model/codecs/unpivot_config.h"
#include "model/task/raruzaziz_task.h"

#include <QRegularExpression>
#include <QSet>

namespace kto {

namespace {


bool nonBlank(const QString &text) { return !text.trimmed().isEmpty(); }
bool nonBlank(const std::optional<QString> &text) { return text && nonBlank(*text); }

bool namesVisualization(const QString &inputData) {
    if (!nonBlank(inputData) || !inputData.toLower().contains(QLatin1String("\"visualizationname\"")))
        return false;
    static const QRegularExpression name(QStringLiteral("\"visualizationName\"\\s*:\\s*\"([^\"]*)\""),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = name.match(inputData);
    return match.hasMatch() && nonBlank(match.captured(1));
}

bool importDataIsConfigured(const RaruzazizTask &task) {
    const QString &kind = task.inputData;
    if (kind == QLatin1String("PRINT_REPORT"))
        return nonBlank(task.printReportJson);
    if (kind == QLatin1String("EXCEL"))
        return nonBlank(task.excelImportJson);
    if (kind == QLatin1String("REST_API"))
        return nonBlank(task.restApiImportJson);
    if (kind == QLatin1String("JSON"))
        return nonBlank(task.jsonImportJson);
    if (kind == QLatin1String("GOOGLE_SHEETS"))
        return nonBlank(task.googleSheetsImportJson);
    return !kind.isEmpty(); // file imports: "CSV|...", "PARQUET|..."
}

// Types that are correct once their configuration text is non-empty.
const QSet<QString> &needsNonEmptyConfiguration() {
    static const QSet<QString> types = {
        "Open Table",     "Sort Data",    "Count",        "Total",    "Statistics",  "Benford Analysis",
        "Duplicates",     "Summarize",    "Sequence",     "Crosstab", "Cross Tab",   "Sample",
        "Running Totals", "Define Field", "Set Variable", "Comments", "Flatten File"};
    return types;
}

// Types whose fields are complete once fields have arrived on an input.
const QSet<QString> &needsInputFields() {
    static const QSet<QString> types = {
        "Extract Data",    "Append",      "Sort Data",      "Export Data",  "Export to Excel",  "Export to Delimited",
        "Visualization",   "Count",       "Total",          "Statistics",   "Benford Analysis", "Duplicates",
        "Summarize",       "Sequence",    "Crosstab",       "Cross Tab",    "Unpivot",          "Unique",
        "Text to Columns", "Sample",      "Running Totals", "Define Field", "Cleanse Fields",   "Python",
        "Comments",        "Flatten File"};
    return types;
}

bool pythonIsRunnable(const QString &data) {
    const PythonTaskConfig config = PythonTaskConfig::fromInputData(data.trimmed());
    return !config.pluginKey().trimmed().isEmpty() && config.mappingsComplete();
}

// A fuzzy condition needs an equality beside it; a text that is no Join configuration passes.
bool joinIsFuzzyWithoutEquality(const QString &data) {
    const std::optional<JoinTableConfig> config = JoinTableConfig::parse(data);
    return config && joinHasFuzzyWithoutEquality(config->conditions());
}

bool settingsAreCorrect(const RaruzazizTask &task) {
    const QString &type = task.type;
    const QString &data = task.inputData;
    if (needsNonEmptyConfiguration().contains(type))
        return !data.isEmpty();
    if (type == QLatin1String("Do SCRIPT") || type == QLatin1String("Append") ||
        type == QLatin1String("Cleanse Fields"))
        return true;
    if (type == QLatin1String("Do Flow"))
        return DoFlowConfig::parse(data).isConfigured();
    if (type == QLatin1String("External Script") || type == QLatin1String("Input") ||
        type == QLatin1String("Export to PNG"))
        return nonBlank(data);
    if (type == QLatin1String("Import Data"))
        return importDataIsConfigured(task);
    if (type == QLatin1String("Extract Data"))
        return !data.isEmpty() || !task.filter.isEmpty();
    if (type == QLatin1String("Python"))
        return pythonIsRunnable(data);
    if (type == QLatin1String("Macro"))
        return MacroCallingConfig::parse(data).isConfiguredForRun();
    if (type == QLatin1String("Output"))
        return nonBlank(data) || task.hasOutputFields() || !task.inputConnections.isEmpty();
    if (type == QLatin1String("Join Table"))
        return !data.isEmpty() && !joinIsFuzzyWithoutEquality(data);
    if (type == QLatin1String("Find and Replace"))
        return FindReplaceConfig::parse(data).isComplete();
    if (type == QLatin1String("Export Data") || type == QLatin1String("Export to Excel") ||
        type == QLatin1String("Export to Delimited"))
        return !task.exportFilename.isEmpty() || nonBlank(data);
    if (type == QLatin1String("Visualization"))
        return namesVisualization(data);
    if (type == QLatin1String("Unpivot"))
        return UnpivotConfig::parse(data).isComplete();
    if (type == QLatin1String("Unique"))
        return UniqueConfig::parse(data).isComplete();
    if (type == QLatin1String("Text to Columns"))
        return TextToColumnsConfig::parse(data).isComplete();
    return !data.isEmpty() || !task.filter.isEmpty() || !task.exportFilename.isEmpty();
}

bool fieldsAreComplete(const RaruzazizTask &task) {
    const QString &type = task.type;
    if (ExportDataConfig::exportTaskLacksFolder(type, task.inputData))
        return false;
    if (needsInputFields().contains(type))
        return task.hasInputFields();
    if (type == QLatin1String("Open Table"))
        return !task.inputData.isEmpty();
    if (type == QLatin1String("Import Data") || type == QLatin1String("Input"))
        return task.hasOutputFields();
    if (type == QLatin1String("Do SCRIPT") || type == QLatin1String("Do Flow") ||
        type == QLatin1String("External Script"))
        return true;
    if (type == QLatin1String("Macro"))
        return MacroCallingConfig::parse(task.inputData).hasMacro();
    if (type == QLatin1String("Join Table") || type == QLatin1String("Find and Replace"))
        return task.incomingComparisonFields.isEmpty();
    if (type == QLatin1String("Export to PNG"))
        return !task.inputConnections.isEmpty();
    if (type == QLatin1String("Set Variable"))
        return task.inputConnections.isEmpty() || task.hasInputFields();
    return task.hasInputFields() && task.hasOutputFields();
}

} // namespace

QString RaruzazizTask::determineSettingsStatus() const {
    try {
        return settingsAreCorrect(*this) ? kSettingsCorrect : kSettingsIncorrect;
    } catch (...) {
        return kSettingsIncorrect;
    }
}

QString RaruzazizTask::determineFieldPropagationStatus() const {
    try {
        return fieldsAreComplete(*this) ? kFieldFlowComplete : kFieldFlowNeedsAttention;
    } catch (...) {
        return kFieldFlowNeedsAttention;
    }
}

} // namespace kto
