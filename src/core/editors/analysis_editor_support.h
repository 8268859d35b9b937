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

// A number the generators accept: digits (a sign for seeds) or exactly one {{placeholder}} that is
// resolved when the script runs. Nothing else may reach a statement.
bool isPositiveIntOrPlaceholder(const QString &text);
bool isOptionalIntOrPlaceholder(const QString &text);

// The trimmed filter handed back to the task; the generators apply their own rules to it.
inline QString filterToStore(const QString &text) { return text.trimmed(); }

} // namespace analysis_editor

} // namespace kto
