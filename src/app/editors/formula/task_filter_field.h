#pragma once

// The filter box of the task editors: the rich formula field when the editor works on a Korvel project
// (suggestions, pills, session variables), else a plain box in which F2 or "{{" opens the picker.

#include "editors/field_variable_f2_scope.h"

#include <QString>
#include <functional>

class QWidget;

namespace kto {

struct TaskFilterFieldOptions {
    QString objectName; // of the text widget the user types in
    QString text;
    std::function<void(const QString &)> onChange;
    FieldVariableF2Scope::Options picker;
    int lines = 3;
    QString plainHint;
};

QWidget *taskFilterField(QObject *owner, const TaskFilterFieldOptions &options);

} // namespace kto
