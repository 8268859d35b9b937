#include "model/task/task_type.h"

namespace kto {

namespace {

constexpr std::array<const char *, kTaskTypeCount> kMemberNames = {
    "openTable",     "extractData",    "sortData",          "joinTable",   "runningTotals",   "summarize",
    "exportToExcel", "append",         "defineField",       "duplicates",  "doScript",        "doFlow",
    "sample",        "comments",       "setVariable",       "count",       "total",           "statistics",
    "sequence",      "flattenFile",    "exportToDelimited", "crosstab",    "benfordAnalysis", "importData",
    "cleanseFields", "python",         "visualization",     "exportToPng", "unpivot",         "unique",
    "textToColumns", "findAndReplace", "externalScript",    "macroInput",  "macroOutput",     "macro",
};

} // namespace

QString taskTypeMemberName(TaskType type) { return QString::fromLatin1(kMemberNames.at(static_cast<size_t>(type))); }

QString taskTypeText(TaskType type) { return QStringLiteral("TaskType.") + taskTypeMemberName(type); }

bool taskTypeFromText(const QString &text, TaskType *type) {
    const QString member = text.startsWith(QLatin1String("TaskType.")) ? text.mid(9) : text;
    for (size_t i = 0; i < kMemberNames.size(); ++i) {
        if (member == QLatin1String(kMemberNames[i])) {
            *type = static_cast<TaskType>(i);
            return true;
        }
    }
    return false;
}

} // namespace kto
