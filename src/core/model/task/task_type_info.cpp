#include "model/task/task_type_info.h"

#include <QHash>

namespace kto {

namespace {

TaskTypeStyleRow row(TaskType type, const char *name, const char *icon, quint32 color, int maxInputs = 1,
                     bool hasOutput = true, bool mirrored = false) {
    return {
        type,
        {QString::fromUtf8(name), {QString::fromLatin1(icon), mirrored}, color, maxInputs, maxInputs != 0, hasOutput}};
}

constexpr bool kNoOutput = false;
constexpr bool kMirrored = true;

QVector<TaskTypeStyleRow> buildTable() {
    using T = TaskType;
    return {
        row(T::openTable, "Open Table", "table_chart", 0xFF2196F3),
        row(T::extractData, "Extract Data", "filter_alt", 0xFF33658A),
        row(T::sortData, "Sort Data", "sort", 0xFF33658A, 1, true, kMirrored),
        row(T::joinTable, "Join Table", "merge_type", 0xFF33658A, 2),
        row(T::runningTotals, "Running Totals", "trending_up", 0xFFF6AE2D, 1, true, kMirrored),
        row(T::summarize, "Summarize", "summarize", 0xFF86BBD8),
        row(T::exportToExcel, "Export Data", "upload_file", 0xFF33658A, 1, kNoOutput),
        row(T::append, "Append", "merge", 0xFF33658A, -1),
        row(T::defineField, "Define Field", "functions", 0xFFF6AE2D, 1, true, kMirrored),
        row(T::comments, "Comments", "comment", 0xFFF6AE2D),
        row(T::duplicates, "Duplicates", "content_copy", 0xFF86BBD8),
        row(T::doScript, "Do SCRIPT", "code", 0xFF4CAF50),
        row(T::doFlow, "Do Flow", "account_tree", 0xFF673AB7),
        row(T::sample, "Sample", "science", 0xFFF26419),
        row(T::setVariable, "Set Variable", "data_object", 0xFFF6AE2D),
        row(T::count, "Count", "format_list_numbered", 0xFF86BBD8),
        row(T::total, "Total", "summarize", 0xFF86BBD8),
        row(T::statistics, "Statistics", "query_stats", 0xFF86BBD8),
        row(T::sequence, "Sequence", "list", 0xFF86BBD8, 1, true, kMirrored),
        row(T::flattenFile, "Flatten File", "table_rows", 0xFFF6AE2D),
        row(T::exportToDelimited, "Export to Delimited", "text_snippet", 0xFF33658A, 1, kNoOutput),
        row(T::crosstab, "Crosstab", "table_chart", 0xFF86BBD8),
        row(T::benfordAnalysis, "Benford Analysis", "analytics", 0xFFF26419),
        row(T::importData, "Import Data", "file_upload", 0xFF2196F3),
        row(T::cleanseFields, "Cleanse Fields", "cleaning_services", 0xFFF6AE2D),
        row(T::python, "Python", "code", 0xFF86BBD8),
        row(T::visualization, "Visualization", "pie_chart", 0xFFF26419),
        row(T::exportToPng, "Export to PNG", "image", 0xFF33658A, 1, kNoOutput),
        row(T::unpivot, "Unpivot", "unfold_more", 0xFF86BBD8),
        row(T::unique, "Unique", "filter_1", 0xFF86BBD8),
        row(T::textToColumns, "Text to Columns", "view_column", 0xFF86BBD8),
        row(T::findAndReplace, "Find and Replace", "find_replace", 0xFF33658A, 2),
        row(T::externalScript, "External Script", "terminal", 0xFF4CAF50),
        row(T::macroInput, "Input", "login", 0xFF2F4858, 0),
        row(T::macroOutput, "Output", "logout", 0xFF2F4858),
        row(T::macro, "Macro", "extension", 0xFF00897B),
    };
}

// Display names in lookup order; the three export names share one type.
QHash<QString, TaskType> buildNameLookup() {
    QHash<QString, TaskType> names;
    for (const TaskTypeStyleRow &r : TaskTypeInfo::styleTable())
        names.insert(r.style.name, r.type);
    names.insert(QStringLiteral("Export to Excel"), TaskType::exportToExcel);
    names.insert(QStringLiteral("Export to Delimited"), TaskType::exportToExcel);
    return names;
}

const QHash<QString, QString> &ribbonLabels() {
    static const QHash<QString, QString> labels = {
        {"Do SCRIPT", "SQL Script"},
        {"External Script", "Ext Script"},
        {"Import Data", "Import"},
        {"Open Table", "Open"},
        {"Extract Data", "Extract"},
        {"Sort Data", "Sort"},
        {"Join Table", "Join"},
        {"Find and Replace", "Find/Repl"},
        {"Append", "Append"},
        {"Export Data", "Export"},
        {"Export to Excel", "Export"},
        {"Export to Delimited", "Delimited"},
        {"Export to PNG", "PNG"},
        {"Duplicates", "Duplicates"},
        {"Summarize", "Summarize"},
        {"Sequence", "Sequence"},
        {"Crosstab", "Crosstab"},
        {"Unpivot", "Unpivot"},
        {"Unique", "Unique"},
        {"Text to Columns", QString::fromUtf8("Text\u2192Cols")},
        {"Count", "Count"},
        {"Total", "Total"},
        {"Statistics", "Statistics"},
        {"Running Totals", "Running Totals"},
        {"Flatten File", "Flatten"},
        {"Define Field", "New Field"},
        {"Set Variable", "Variable"},
        {"Python", "Python"},
        {"Cleanse Fields", "Cleanse"},
        {"Comments", "Comments"},
        {"Sample", "Sample"},
        {"Benford Analysis", "Benford"},
        {"Visualization", "Visualize"},
    };
    return labels;
}

} // namespace

const QVector<TaskTypeStyleRow> &TaskTypeInfo::styleTable() {
    static const QVector<TaskTypeStyleRow> table = buildTable();
    return table;
}

const TaskTypeStyle &TaskTypeInfo::getStyle(TaskType type) {
    static const QVector<const TaskTypeStyle *> byIndex = [] {
        QVector<const TaskTypeStyle *> index(kTaskTypeCount, nullptr);
        for (const TaskTypeStyleRow &r : styleTable())
            index[static_cast<int>(r.type)] = &r.style;
        return index;
    }();
    return *byIndex.at(static_cast<int>(type));
}

TaskType TaskTypeInfo::getTaskTypeFromString(const QString &name) {
    static const QHash<QString, TaskType> names = buildNameLookup();
    return names.value(name, TaskType::openTable);
}

QString TaskTypeInfo::ribbonLabelFor(const QString &name) { return ribbonLabels().value(name, name); }

bool TaskTypeInfo::acceptsAnotherInput(TaskType type, int inputCount) {
    const TaskTypeStyle &style = getStyle(type);
    return style.acceptsInput && (style.maxInputs == -1 || inputCount < style.maxInputs);
}

} // namespace kto
