#pragma once

#include <QString>
#include <array>

namespace kto {

// The 36 task types. The index order is a contract: both generators switch on it and stored runs name a
// type by its text form "TaskType.<member>".
enum class TaskType {
    openTable,
    extractData,
    sortData,
    joinTable,
    runningTotals,
    summarize,
    exportToExcel,
    append,
    defineField,
    duplicates,
    doScript,
    doFlow,
    sample,
    comments,
    setVariable,
    count,
    total,
    statistics,
    sequence,
    flattenFile,
    exportToDelimited,
    crosstab,
    benfordAnalysis,
    importData,
    cleanseFields,
    python,
    visualization,
    exportToPng,
    unpivot,
    unique,
    textToColumns,
    findAndReplace,
    externalScript,
    macroInput,
    macroOutput,
    macro,
};

inline constexpr int kTaskTypeCount = 36;

// The member name, e.g. "crosstab".
QString taskTypeMemberName(TaskType type);
// "TaskType." followed by the member name, as step markers print it.
QString taskTypeText(TaskType type);
// The member whose text form (with or without the "TaskType." prefix) is given; false when none is.
bool taskTypeFromText(const QString &text, TaskType *type);

} // namespace kto
