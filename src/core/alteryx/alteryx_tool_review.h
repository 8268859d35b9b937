#pragma once

#include "alteryx/alteryx_flow_fields.h"
#include "alteryx/alteryx_import_outcome.h"
#include "alteryx/alteryx_tool_kinds.h"
#include "alteryx/alteryx_tool_mappings.h"

namespace kto::alteryx_review {

struct Review {
    AlteryxImportOutcome outcome;
    QString note;
};

// The outcome the table of mapped kinds gives, before the checks of this import's own.
Review classify(AlteryxToolKind kind, const AlteryxToolNode &tool, const AlteryxTask &task);
// A row's note with what needs attention; "Nothing to do." no longer holds then.
QString withNotes(const QString &note, const QStringList &notes);

// The notes only the completed flow gives of a task: a Sum or Average over a field that arrives as text,
// a translated formula the engine's binder refuses, a cleanse of a field the input does not list.
QStringList textSumNotes(AlteryxFlowFields &flow, const QString &taskId, const Json &task);
QStringList translationNotes(AlteryxFlowFields &flow, const QString &taskId, const Json &task);
QStringList cleanseSourceNotes(AlteryxFlowFields &flow, const QString &taskId, const Json &task);
// Both sides of the Join Table have keys, as many on one as on the other.
bool joinKeysComplete(const Json &task);

} // namespace kto::alteryx_review
