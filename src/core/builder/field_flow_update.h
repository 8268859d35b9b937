#pragma once

// What the field flow update dialogs show before anything changes: for a one-input task the fields it
// takes in against what its source now delivers; for a Join Table or Find and Replace task the same per
// input, with type changes told apart.

#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QString>

namespace kto {

// "Join Table" and "Find and Replace" take two tables and have a dialog of their own.
bool usesTwoInputFieldUpdate(const RaruzazizTask &task);

struct FieldFlowUpdatePlan {
    FieldList current;
    FieldList proposed; // the first source's output fields without "Ignore", in its order
    FieldList matching; // current fields whose name is proposed (names compared exactly)
    FieldList removed;
    FieldList added;
};
FieldFlowUpdatePlan fieldFlowUpdatePlan(const RaruzazizTask &task, const QList<RaruzazizTask> &tasks);

// "Name (Type, 2 decimals)" as a one-input section lists a field: the part after the name.
QString fieldFlowTypeText(const AclField &field);

struct JoinFieldInputPlan {
    QString sourceId; // empty: no table connected on this side
    QString heading;  // "Left Table: Customers (customers)"
    FieldList unchanged;
    QList<QPair<AclField, AclField>> typeChanged; // current, proposed
    FieldList removed;
    FieldList added;
    bool noChangesDetected() const {
        return !unchanged.isEmpty() && typeChanged.isEmpty() && removed.isEmpty() && added.isEmpty();
    }
};

struct JoinFieldUpdatePlan {
    QString intro; // "The incoming fields for "Task003" have changed:"
    JoinFieldInputPlan first;
    JoinFieldInputPlan second;
};
JoinFieldUpdatePlan joinFieldUpdatePlan(const RaruzazizTask &task, const QList<RaruzazizTask> &tasks, bool quindleMode);

// "• Amount (Numeric(2) → Numeric(4))" of the Type Changed category; decimals shown from 1 on.
QString joinTypeChangedLine(const AclField &current, const AclField &proposed);

} // namespace kto
