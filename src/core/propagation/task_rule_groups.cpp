#include "propagation/task_rule_groups.h"

#include <QHash>
#include <QSet>

namespace kto {

namespace {

bool isIn(const QString &type, const QSet<QString> &names) { return names.contains(type); }

} // namespace

bool TaskRuleGroups::isExportTask(const QString &type) {
    static const QSet<QString> names = {"Export Data", "Export to Excel", "Export to Delimited", "Export to PNG",
                                        "Visualization"};
    return isIn(type, names);
}

bool TaskRuleGroups::isFirstPointTask(const QString &type) {
    return type == QLatin1String("Set Variable") || ignoresUpstreamPropagatedFields(type);
}

bool TaskRuleGroups::isVariableInputTask(const QString &type) { return type == QLatin1String("Append"); }

bool TaskRuleGroups::isMultiInputTask(const QString &type) {
    return type == QLatin1String("Join Table") || type == QLatin1String("Find and Replace");
}

bool TaskRuleGroups::ignoresUpstreamPropagatedFields(const QString &type) {
    static const QSet<QString> names = {"Open Table", "Import Data",     "Do Script", "Do SCRIPT",
                                        "Do Flow",    "External Script", "Input"};
    return isIn(type, names);
}

TaskType fieldRulesTaskTypeFromString(const QString &type) {
    static const QHash<QString, TaskType> names = {
        {"Open Table", TaskType::openTable},
        {"Extract Data", TaskType::extractData},
        {"Sort Data", TaskType::sortData},
        {"Python", TaskType::python},
        {"Join Table", TaskType::joinTable},
        {"Running Totals", TaskType::runningTotals},
        {"Summarize", TaskType::summarize},
        {"Export Data", TaskType::exportToExcel},
        {"Export to Excel", TaskType::exportToExcel},
        {"Export to Delimited", TaskType::exportToDelimited},
        {"Export to PNG", TaskType::exportToPng},
        {"Visualization", TaskType::visualization},
        {"Append", TaskType::append},
        {"Define Field", TaskType::defineField},
        {"Cleanse Fields", TaskType::cleanseFields},
        {"Duplicates", TaskType::duplicates},
        {"Do Script", TaskType::doScript},
        {"Do SCRIPT", TaskType::doScript},
        {"Do Flow", TaskType::doFlow},
        {"External Script", TaskType::externalScript},
        {"Sample", TaskType::sample},
        {"Comments", TaskType::comments},
        {"Set Variable", TaskType::setVariable},
        {"Count", TaskType::count},
        {"Total", TaskType::total},
        {"Statistics", TaskType::statistics},
        {"Benford Analysis", TaskType::benfordAnalysis},
        {"Sequence", TaskType::sequence},
        {"Flatten File", TaskType::flattenFile},
        {"Cross Tab", TaskType::crosstab},
        {"Unpivot", TaskType::unpivot},
        {"Unique", TaskType::unique},
        {"Text to Columns", TaskType::textToColumns},
        {"Find and Replace", TaskType::findAndReplace},
        {"Input", TaskType::macroInput},
        {"Output", TaskType::macroOutput},
        {"Macro", TaskType::macro},
    };
    return names.value(type, TaskType::openTable);
}

} // namespace kto
