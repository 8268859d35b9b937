#pragma once

#include "model/macro/macro_contracts.h"
#include "model/task/acl_field.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kto {

// A Macro task's configuration ({"macroCall": {...}} in its configuration text): the called macro, how
// its inputs and parameters are fed, snapshots of its contracts and an optional row loop.
struct MacroCallingConfig {
    QString macroId;
    QString macroName;
    TextMap fieldMappings;      // contract input field internal name -> upstream column
    MacroBindingMap parameters; // parameter internal name -> binding
    QList<MacroInputFieldDef> inputFields;
    QList<MacroParameterDef> inputParameters;
    QList<AclField> outputFields; // the fields the macro adds to its upstream fields
    MacroLoopConfig loop;
    TextMap fieldValues; // fixed values of contract input fields
    QString loopValueField;

    // Never fails: a missing, blank or unreadable text gives the empty configuration.
    static MacroCallingConfig parse(const QString &text);
    Json toJson() const;
    // The configuration text {"macroCall": ...}.
    QString encode() const;
    MacroCallingConfig copyWith(const MacroLoopConfig &newLoop) const;

    static MacroCallingConfig fromContracts(const QString &macroId, const QString &macroName,
                                            const MacroInputConfig &inputContract,
                                            const MacroOutputConfig &outputContract, const TextMap &fieldMappings,
                                            const MacroBindingMap &parameterBindings, const MacroLoopConfig &loop,
                                            const TextMap &fieldValues, const QString &loopValueField);

    bool hasMacro() const { return !macroId.trimmed().isEmpty(); }
    QList<MacroInputFieldDef> unmappedRequiredFields() const;
    QList<MacroParameterDef> unboundRequiredParameters() const;
    bool isConfiguredForRun() const;
};

} // namespace kto
