#pragma once

#include "model/task/raruzaziz_task.h"

#include <QString>
#include <QStringList>

namespace kto {

// What the analysis editors (Summarize, Total, Statistics, Running Totals, Sequence, Sample) share.
namespace analysis_editor {

// Numeric field types: the broad test also takes ACL's print and computed types, "tinyint", "uhugeint" and
// "money"; the narrow one (Sequence) takes only engine number types.
bool isNumericBroad(const QString &type);
bool isNumericNarrow(const QString &type);

FieldList numericFields(const FieldList &fields, bool broad = true);
// The type of the first field of that exact name; empty when there is none.
QString fieldType(const FieldList &fields, const QString &name);

// The drag rule of the selected lists: moving down lands at the target position minus one.
template <typename List>
void reorder(List &list, int from, int to) {
    if (from < 0 || from >= list.size() || to < 0 || to > list.size())
        return;
    if (from < to)
        --to;
    auto item = list.takeAt(from);
    list.insert(std::min<int>(to, list.size()), item);
}

// A number as the editors take it: digits (a sign for seeds), or any text holding "{{", which is resolved
// when the script runs. The generators refuse whatever still is not a number or one placeholder then.
bool isPositiveIntOrPlaceholder(const QString &text);
bool isOptionalIntOrPlaceholder(const QString &text);

// The trimmed filter handed back to the task; the generators apply their own rules to it.
inline QString filterToStore(const QString &text) { return text.trimmed(); }

} // namespace analysis_editor

} // namespace kto
