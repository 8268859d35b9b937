#pragma once

#include "alteryx/alteryx_flow_fields.h"
#include "alteryx/alteryx_import_outcome.h"
#include "alteryx/alteryx_tool_kinds.h"
#include "alteryx/alteryx_tool_mappings.h"

#include <functional>

namespace kto::alteryx_review {

struct Review {
    AlteryxImportOutcome outcome;
    QString note;
};

// The outcome the table of mapped kinds gives, before the checks of this import's own.
Review classify(AlteryxToolKind kind, const AlteryxToolNode &tool, const AlteryxTask &task);
// A row's note with what needs attention; "Nothing to do." no longer holds then.
QString withNotes(const QString &note, const QStringList &notes);

// What only the completed flow tells of a task. The step cannot compute, and stops for, an aggregate of numbers
// over a field that arrives as text and a translated formula the engine's binder refuses, each named with the
// field and the expression; a cleanse of a field the input does not list is a note (the run stops there).
QStringList textAggregateStops(AlteryxFlowFields &flow, const QString &taskId, const Json &task);
// `written` gives the workflow's own expression of a field the task computes (of its condition for an empty name).
QStringList translationStops(AlteryxFlowFields &flow, const QString &taskId, const Json &task,
                             const std::function<QString(const QString &)> &written);
QStringList cleanseSourceNotes(AlteryxFlowFields &flow, const QString &taskId, const Json &task);
// Both sides of the Join Table have keys, as many on one as on the other.
bool joinKeysComplete(const Json &task);

} // namespace kto::alteryx_review
