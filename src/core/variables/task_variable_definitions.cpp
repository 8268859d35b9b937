/*
 * Works out which scalar variables a task produces, with their names, columns and data types,
 * without running the task. The task's type selects a builder, and aclMode selects between two
 * naming schemes; both build on the task's output key. Set Variable entries share one builder that
 * is handed a typing function: the plain route uses stored types and literals, the aligned one
 * also asks DuckDB. A separate lookup finds the table that feeds a task from its connections.
 */
#include "variables/task_variable_definitions.h"

#include "variables/acl_set_variable_naming.h"
#include "model/codecs/statistic_computation.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_type_inference.h"
#include "text/json.h"
#include "variables/set_variable_config.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <functional>

namespace kto {

namespace {

const QString kInteger = QStringLiteral("Integer");
const QString kDecimal = QStringLiteral("Decimal");
const QString kText = QStringLiteral("Text");

// Fills TaskScalarVariable by position, with the key used for both the third and the fourth
// member, so the order here has to follow that type's own.
TaskScalarVariable variable(const QString &key, const QString &base, const QString &qualified, const QString &column,
                            const QString &type) {
    return {base, qualified, key, key, column, type};
}

// Quindle names: base "." key.
TaskScalarVariable quindleVariable(const QString &key, const QString &base, const QString &column,
                                   const QString &type) {
    return variable(key, base, base + QLatin1Char('.') + key, column, type);
}

// The configured list comes first and the comma-separated input is the fallback, also when the
// list is empty or holds only blanks. A field name containing a comma survives only in the
// configured list.
QStringList totalFields(const RaruzazizTask &task) {
    QStringList fields;
    try {
        const Json config = task.getTaskConfiguration();
        auto it = config.find("totalFields");
        if (it != config.end() && it->is_array())
            for (const Json &item : *it)
                if (const QString field = jsonValueText(item).trimmed(); !field.isEmpty())
                    fields.append(field);
    } catch (const std::exception &) {
        // Fields gathered before the failure are dropped, so the result is never half
        // configuration and half input.
        fields.clear();
    }
    if (!fields.isEmpty())
        return fields;
    // Blank parts are skipped: "Net, ,Tax" gives Net and Tax.
    for (const QString &part : task.inputData.split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())
            fields.append(part.trimmed());
    return fields;
}

QList<TaskScalarVariable> totalVariables(const QString &key, const QStringList &fields, bool aclMode) {
    QList<TaskScalarVariable> list;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (aclMode) {
            // In this mode the names derive from the field itself, so they do not change when
            // fields are reordered.
            list.append(variable(key, AclTotalNaming::qualifiedBase(fields.at(i)),
                                 AclTotalNaming::qualifyForTask(key, fields.at(i)), QStringLiteral("TOTAL1"),
                                 kDecimal));
        } else {
            // One field gives vTotal; two give vTotal1 and vTotal2. The number is the position, so
            // adding a second field renames the first variable.
            const QString base = fields.size() == 1 ? QStringLiteral("vTotal") : QStringLiteral("vTotal%1").arg(i + 1);
            list.append(quindleVariable(key, base, QStringLiteral("Sum"), kDecimal));
        }
    }
    return list;
}

QList<TaskScalarVariable> statisticsVariables(const QString &key, bool aclMode) {
    QList<TaskScalarVariable> list;
    if (aclMode) {
        // Here the name serves as both base name and result column, and only COUNT1 is an Integer.
        for (const char *name : {"LOW1", "HIGH1", "RANGE1", "ABS1", "AVERAGE1", "MIN1", "MAX1", "TOTAL1", "COUNT1"}) {
            const QString base = QString::fromLatin1(name);
            list.append(variable(key, base, AclSetVariableNaming::qualify(key, base), base,
                                 base == QLatin1String("COUNT1") ? kInteger : kDecimal));
        }
        return list;
    }
    for (const StatisticComputationSpec &spec : builtinStatisticComputationSpecs())
        list.append(quindleVariable(key, spec.variableName, spec.columnName, spec.dataType));
    return list;
}

using EntryTyper = std::function<QString(const SetVariableEntry &entry, const QString &name, const QString &key)>;

// One variable per distinct trimmed entry name (the first entry of a name wins), typed by the typer.
QList<TaskScalarVariable> setVariableDefinitions(const RaruzazizTask &task, const EntryTyper &typeOf) {
    // Entries named like vRate_Task12 already carry their task, so the whole name is used as the
    // qualified one and only the displayed part is derived. Other names get the task key appended
    // after a dot.
    static const QRegularExpression aclSuffix(QStringLiteral("_Task\\d+$"), QRegularExpression::CaseInsensitiveOption);
    QList<TaskScalarVariable> list;
    if (task.inputData.trimmed().isEmpty())
        return list;
    const QString key = TaskVariableDefinitions::taskOutputTableKey(task);
    QSet<QString> seen;
    for (const SetVariableEntry &entry : parseSetVariableConfig(task.inputData)) {
        const QString name = entry.name.trimmed();
        // Names are compared with their case here, so vRate and vrate count as two entries.
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        const QString type = typeOf(entry, name, key);
        if (aclSuffix.match(name).hasMatch())
            list.append(variable(key, AclSetVariableNaming::displaySuffix(key, name), name,
                                 QStringLiteral("variable_value"), type));
        else
            list.append(quindleVariable(key, name, QStringLiteral("variable_value"), type));
    }
    return list;
}

// A type confirmed on the entry takes precedence in both typing routes; blank text counts as not
// confirmed.
std::optional<QString> storedType(const SetVariableEntry &entry) {
    const QString type = entry.dataType.value_or(QString()).trimmed();
    return type.isEmpty() ? std::nullopt : std::optional<QString>(type);
}

// The guess works on the text alone and needs no database; anything that is not an obvious literal
// is Text.
QString literalOrText(const SetVariableEntry &entry) {
    return DuckDbTypeInference::guessPropagatedDataTypeFromLiteral(entry.value.trimmed()).value_or(kText);
}

} // namespace

// A blank name falls back to the id, so renaming a task also changes the qualified names of its
// variables.
QString TaskVariableDefinitions::taskOutputTableKey(const RaruzazizTask &task) {
    const QString name = task.name.trimmed();
    return name.isEmpty() ? task.id : name;
}

// Type names are compared exactly, and an unknown type yields an empty list. Count gives its
// variable whatever the input is, while Statistics and Set Variable give none for blank input.
QList<TaskScalarVariable> TaskVariableDefinitions::variablesProducedBy(const RaruzazizTask &task, bool aclMode) {
    const QString key = taskOutputTableKey(task);
    const QString &type = task.type;
    if (type == QLatin1String("Count")) {
        if (aclMode)
            return {variable(key, QStringLiteral("COUNT1"), AclCountNaming::qualifyForTask(key),
                             QStringLiteral("COUNT1"), kInteger)};
        return {quindleVariable(key, QStringLiteral("vCount"), QStringLiteral("record_count"), kInteger)};
    }
    if (type == QLatin1String("Total"))
        return totalVariables(key, totalFields(task), aclMode);
    if (type == QLatin1String("Statistics"))
        return task.inputData.trimmed().isEmpty() ? QList<TaskScalarVariable>() : statisticsVariables(key, aclMode);
    if (type == QLatin1String("Set Variable"))
        return setVariableDefinitions(task, [](const SetVariableEntry &entry, const QString &, const QString &) {
            return storedType(entry).value_or(literalOrText(entry));
        });
    // The script status exists only in the dotted naming; in aclMode this type falls through to
    // the empty list.
    if (type == QLatin1String("External Script") && !aclMode)
        return {quindleVariable(key, QStringLiteral("vScriptStatus"), QStringLiteral("exit_code"), kInteger)};
    return {};
}

QList<TaskScalarVariable> TaskVariableDefinitions::setVariableDefinitionsAligned(
    const RaruzazizTask &task, const std::optional<QString> &projectPath, DuckDbManager &manager) {
    // Without a project path the manager is not touched at all, and typing relies on the entry and
    // the private inference.
    const bool noProject = projectPath.value_or(QString()).trimmed().isEmpty();
    // Session variables live on the project's connection; a project this call opened is closed again.
    const bool opened = !noProject && manager.ensureOpen(*projectPath);
    // The guard runs after the definitions are built, since they may still read from the
    // connection, and it also runs when something throws. A project that was already open stays
    // open.
    const auto closeIfOpened = qScopeGuard([&] {
        if (opened)
            manager.closeProject();
    });
    return setVariableDefinitions(task, [&](const SetVariableEntry &entry, const QString &name, const QString &key) {
        if (std::optional<QString> stored = storedType(entry))
            return *stored;
        // Inference runs away from the project's data, so an expression that depends on it may
        // have no type here and goes on to the next steps.
        if (std::optional<QString> inferred = DuckDbTypeInference::inferPropagatedDataTypeForRhs(entry.value.trimmed()))
            return *inferred;
        if (noProject)
            return literalOrText(entry);
        // The task-qualified name is tried first, so for vRate in Task002 the variable
        // vRate.Task002 decides before a plain vRate does.
        for (const QString &candidate : {name + QLatin1Char('.') + key, name})
            if (std::optional<QString> duckType =
                    DuckDbTypeInference::readSessionVariableDuckType(manager, *projectPath, candidate))
                return DuckDbTypeInference::duckTypeToPropagatedDataType(*duckType);
        return kText;
    });
}

// Follows the connections in their order and returns the first usable table. An output table name
// is preferred; an Open Table task without one offers its input instead. Connections that match no
// task or offer neither are passed over, and absent means no source was found.
std::optional<QString> TaskVariableDefinitions::sourceTableForVariableProbe(const RaruzazizTask &task,
                                                                            const QList<RaruzazizTask> &allTasks) {
    for (const QString &sourceId : task.inputConnections) {
        for (const RaruzazizTask &upstream : allTasks) {
            if (upstream.id != sourceId)
                continue;
            if (!upstream.outputTableName.trimmed().isEmpty())
                return upstream.outputTableName.trimmed();
            if (upstream.type == QLatin1String("Open Table") && !upstream.inputData.trimmed().isEmpty())
                return upstream.inputData.trimmed();
        }
    }
    return std::nullopt;
}

} // namespace kto
