/*
 * Turns one macro call into a SQL script that runs the stored macro's inner tasks and leaves the
 * result in the table named after the calling task. expandInstance drives the work: it reads the
 * call's configuration, derives a namespace, loads the record through MacroStore, rebuilds and
 * orders the inner tasks, then joins variable binds, task SQL and a final copy. The binds must
 * come before the tasks, because inner filters read them through getvariable. SQL for the tasks
 * other than Input comes from the generator passed in, so table names must follow its rules.
 */
#include "macros/macro_sql_expander.h"

#include "engine/duckdb_exception.h"
#include "macros/macro_store.h"
#include "model/flow/flow_field_list.h"
#include "model/task/task_type_info.h"
#include "project/duckdb_manager.h"
#include "text/json.h"
#include "text/sql_quoting.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

// Session variable that holds the current loop value. _loopVariableBindSql sets it and
// _rewriteMacroInnerFilter points {{vMacroLoopValue}} at it, so both must use this one spelling.
const QString kLoopVariable = QStringLiteral("vMacroLoopValue");

// Serves columns and variables as well as tables, so the identifiers written here share one
// quoting rule.
QString quoted(const QString &name) { return quoteTableName(name); }

// Makes text fit inside a SQL string literal: it's becomes it''s. The outer quotes are left to the
// code that builds the literal.
QString singleQuotesDoubled(const QString &text) {
    return QString(text).replace(QLatin1Char('\''), QStringLiteral("''"));
}

QString quotedTextLiteral(const QString &value) {
    return QLatin1Char('\'') + singleQuotesDoubled(value) + QLatin1Char('\'');
}

// Accepts an optional minus, digits and an optional fraction: -3 and 12.50 pass, while +3, .5, 1e6
// and 1,000 do not. Text that passes can enter the SQL without quotes, so a wider pattern would
// also widen what goes in bare.
bool isNumericText(const QString &value) {
    static const QRegularExpression numeric(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    return numeric.match(value).hasMatch();
}

QString kindOf(TaskType type) {
    if (type == TaskType::macroInput)
        return QStringLiteral("Input");
    if (type == TaskType::macroOutput)
        return QStringLiteral("Output");
    return taskTypeMemberName(type);
}

// Safe to apply twice: with the namespace M_Sales, Orders becomes M_Sales_Orders, and
// M_Sales_Orders stays as it is. The test includes the underscore and the case, so M_SalesOrders
// still gets the prefix.
QString namespaced(const QString &name, const QString &ns) {
    if (ns.isEmpty() || name.startsWith(ns + QLatin1Char('_')))
        return name;
    return ns + QLatin1Char('_') + name;
}

// Keeps an absent or null key (nullopt) apart from one that holds empty text, so a default given
// through value_or replaces only the former.
std::optional<QString> optionalText(const Json &task, const char *key) {
    auto it = task.find(key);
    if (it == task.end() || it->is_null())
        return std::nullopt;
    return jsonValueText(*it);
}

QString textOf(const Json &task, const char *key) { return optionalText(task, key).value_or(QString()); }

// Looks for an axis under two key names and takes the first that holds a number. Anything else
// counts as 0, so a task without a usable position sorts as if it stood at the origin.
double coordinate(const Json &position, const char *key, const char *alternative) {
    if (!position.is_object())
        return 0;
    for (const char *name : {key, alternative})
        if (auto it = position.find(name); it != position.end() && it->is_number())
            return it->get<double>();
    return 0;
}

// The table a task after `task` would read: the naming rules of the SQL generator decide.
QString tableReadAfter(const GenTask &task, const QList<GenTask> &tasks, const MacroTaskSqlSource &generator) {
    // A throwaway reader with the task as its upstream: the name the generator gives it is the one
    // a real follower would read from.
    GenTask reader({.id = QStringLiteral("__macro_result_reader__"),
                    .name = QStringLiteral("__reader__"),
                    .type = TaskType::extractData});
    return generator.tableNameForTask(reader, &task, &tasks).trimmed();
}

// Canvas reading order, top to bottom and then left to right: a task at (300, 10) comes before one
// at (0, 50). For equal positions neither is before the other, which leaves their order to the
// stable sort.
bool positionBefore(const GenTask &a, const GenTask &b) {
    if (a.position.y() != b.position.y())
        return a.position.y() < b.position.y();
    return a.position.x() < b.position.x();
}

} // namespace

// ---- naming --------------------------------------------------------------------------------------------

QString MacroSqlExpander::_labelSlug(const QString &text) {
    // Each character outside ASCII letters and digits becomes an underscore and runs collapse to
    // one, so removing a single underscore at each end is enough. "A-B / C!" goes through
    // "A_B___C_" and "A_B_C_" to "A_B_C". Text without any ASCII letter or digit gives an empty
    // slug.
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9]"));
    static const QRegularExpression runs(QStringLiteral("_+"));
    QString slug = text.trimmed().replace(other, QStringLiteral("_")).replace(runs, QStringLiteral("_"));
    if (slug.startsWith(QLatin1Char('_')))
        slug.remove(0, 1);
    if (slug.endsWith(QLatin1Char('_')))
        slug.chop(1);
    return slug;
}

// Takes the value bound to loopValueField, or to loop.targetInputField when that name is blank. A
// blank field name or value gives nullopt, and the namespace then carries no value suffix.
std::optional<QString> MacroSqlExpander::loopInstanceKey(const MacroCallingConfig &config) {
    const QString field =
        (config.loopValueField.trimmed().isEmpty() ? config.loop.targetInputField : config.loopValueField).trimmed();
    if (field.isEmpty())
        return std::nullopt;
    const QString key = config.fieldValues.value(field).trimmed();
    return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
}

// Joins the base name, the iteration number and the loop value. A task with the non-default name
// "Sales by Region" in iteration 3 with the key "North/East" gets M_Sales_by_Region_3_North_East;
// outside a loop and without a key it gets M_Sales_by_Region.
QString MacroSqlExpander::namespacePrefix(const GenTask &macroTask, const std::optional<QString> &instanceKey,
                                          int iteration) {
    const QString name = macroTask.name.trimmed();
    QString base;
    // A default name is used unchanged, without the M_ prefix unless an iteration number adds it
    // below.
    if (isDefaultTaskName(name)) {
        base = name;
    } else {
        base = _labelSlug(name);
        // A name written wholly in other scripts or symbols has an empty slug, so the macro id,
        // the task id and finally a fixed word stand in. The prefix therefore cannot end up empty
        // on this path.
        if (base.isEmpty())
            base = _labelSlug(MacroCallingConfig::parse(macroTask.inputData).macroId);
        if (base.isEmpty())
            base = _labelSlug(macroTask.id);
        if (base.isEmpty())
            base = QStringLiteral("Macro");
        if (!base.startsWith(QLatin1String("M_")))
            base = QStringLiteral("M_") + base;
    }
    // Iterations get their number, so loop values that slug alike (A-B, A/B) never share tables; the
    // "M_" keeps their TaskNNN tables recognisable as working tables.
    if (iteration > 0) {
        if (!base.startsWith(QLatin1String("M_")))
            base = QStringLiteral("M_") + base;
        base += QLatin1Char('_') + QString::number(iteration);
    }
    // The slug keeps at most 32 characters. Longer values that agree in those 32 are told apart
    // only by the iteration number.
    const QString slug = instanceKey ? _labelSlug(*instanceKey).left(32) : QString();
    return slug.isEmpty() ? base : base + QLatin1Char('_') + slug;
}

// ---- inner flow ----------------------------------------------------------------------------------------

QList<GenTask> MacroSqlExpander::_parseMacroFlow(const QString &flowJson, const QString &rawNamespace) {
    const Json root = Json::parse(toStd(flowJson)); // a decoding failure reaches the expansion's guard
    QList<GenTask> tasks;
    // Valid JSON that is not an object or has no tasks array gives an empty list, which
    // expandInstance reports as a macro without tasks.
    if (!root.is_object())
        return tasks;
    auto taskArray = root.find("tasks");
    if (taskArray == root.end() || !taskArray->is_array())
        return tasks;
    // The flow stores connections apart from its tasks. Grouping them by source first lets each
    // task below pick up its outgoing ones in one lookup; entries that lack either end are
    // dropped.
    QHash<QString, QList<generator::TaskConnection>> outgoing;
    if (auto connections = root.find("connections"); connections != root.end() && connections->is_array())
        for (const Json &connection : *connections) {
            if (!connection.is_object())
                continue;
            const QString source = textOf(connection, "sourceTaskId");
            const QString target = textOf(connection, "targetTaskId");
            if (!source.isEmpty() && !target.isEmpty())
                outgoing[source].append({target});
        }
    const QString ns = rawNamespace.trimmed();
    for (const Json &entry : *taskArray) {
        if (!entry.is_object())
            continue;
        const QString id = textOf(entry, "id");
        // Connections and the upstream lookup work by id, so a task without one could not be
        // placed in the flow.
        if (id.isEmpty())
            continue;
        generator::RaruzazizTaskArgs args;
        args.id = id;
        // Only a missing or null type falls back to Open Table; an empty string is still passed to
        // the type lookup.
        args.type =
            TaskTypeInfo::getTaskTypeFromString(optionalText(entry, "type").value_or(QStringLiteral("Open Table")));
        // The task name is prefixed as well as the output table, because expandInstance uses the
        // Output task's name as the result table.
        args.name = namespaced(optionalText(entry, "name").value_or(QStringLiteral("Task")).trimmed(), ns);
        // Every table the macro writes lives in the namespace, so neither the caller's tables nor other
        // instances' are overwritten.
        const QString output = textOf(entry, "outputTableName").trimmed();
        // An empty table name stays empty, since prefixing it would give a bare "ns_" in place of
        // no explicit name.
        args.outputTableName = output.isEmpty() ? QString() : namespaced(output, ns);
        const Json position = entry.value("position", Json());
        args.position = QPointF(coordinate(position, "x", "dx"), coordinate(position, "y", "dy"));
        args.connections = outgoing.value(id);
        args.inputData = textOf(entry, "inputData");
        args.filter = textOf(entry, "filter");
        args.exportFilename = textOf(entry, "exportFilename");
        if (auto fields = entry.find("outputFieldList"); fields != entry.end() && fields->is_array()) {
            // A field list that fails to decode costs the task its available fields but does not
            // stop the expansion.
            try {
                args.availableFields = outputFieldsFromWorkflowJson(*fields);
            } catch (const std::exception &) {}
        }
        // These settings stay optional, so a task without one remains distinct from a task whose
        // settings are empty text.
        args.printReportJson = optionalText(entry, "printReportJson");
        args.excelImportJson = optionalText(entry, "excelImportJson");
        args.restApiImportJson = optionalText(entry, "restApiImportJson");
        args.jsonImportJson = optionalText(entry, "jsonImportJson");
        args.googleSheetsImportJson = optionalText(entry, "googleSheetsImportJson");
        tasks.append(GenTask(std::move(args)));
    }
    return tasks;
}

// Orders tasks so that each follows the ones that feed it, since its SQL reads the tables they
// create. A task is ready once its last feeder is placed, and ready tasks leave in canvas order:
// with A and B both feeding C and B drawn above A, the order is B, A, C.
QList<GenTask> MacroSqlExpander::_topoSort(const QList<GenTask> &tasks) {
    QHash<QString, int> indexOf;
    for (int i = 0; i < tasks.size(); ++i)
        indexOf.insert(tasks[i].id, i);
    QList<int> inDegree(tasks.size(), 0);
    QList<QList<int>> successors(tasks.size());
    for (int i = 0; i < tasks.size(); ++i)
        for (const generator::TaskConnection &connection : tasks[i].connections)
            if (indexOf.contains(connection.targetId)) {
                const int target = indexOf.value(connection.targetId);
                successors[i].append(target);
                ++inDegree[target];
            }
    auto byPosition = [&tasks](int a, int b) { return positionBefore(tasks[a], tasks[b]); };
    QList<int> ready;
    for (int i = 0; i < tasks.size(); ++i)
        if (inDegree[i] == 0)
            ready.append(i);
    std::stable_sort(ready.begin(), ready.end(), byPosition);
    QList<GenTask> order;
    QSet<int> placed;
    while (!ready.isEmpty()) {
        const int next = ready.takeFirst();
        order.append(tasks[next]);
        placed.insert(next);
        for (int successor : successors[next])
            if (--inDegree[successor] == 0)
                ready.append(successor);
        // Sorting again after each placement lets newly released tasks compete by position with
        // those already waiting.
        std::stable_sort(ready.begin(), ready.end(), byPosition);
    }
    // Tasks in a cycle, and those behind it, never reach an in-degree of zero. They are appended
    // in their stored order, so every task still appears in the result exactly once.
    for (int i = 0; i < tasks.size(); ++i)
        if (!placed.contains(i))
            order.append(tasks[i]);
    return order;
}

// Keeps a single upstream id for each target. When several tasks feed one, the last in list order
// wins: A and B both feeding C, listed in that order, gives C the upstream B.
QHash<QString, QString> MacroSqlExpander::_dependencyMap(const QList<GenTask> &tasks) {
    QSet<QString> known;
    for (const GenTask &task : tasks)
        known.insert(task.id);
    QHash<QString, QString> upstream;
    for (const GenTask &task : tasks)
        for (const generator::TaskConnection &connection : task.connections)
            if (known.contains(connection.targetId))
                upstream.insert(connection.targetId, task.id);
    return upstream;
}

// ---- literals and binds --------------------------------------------------------------------------------

QString MacroSqlExpander::_sqlLiteral(const QString &rawValue, const QString &rawType) {
    // Renders a parameter value as SQL. "12" of type Decimal goes in bare as 12, while "abc" of
    // the same type becomes the text 'abc'. A value that is empty after normalising becomes '' and
    // not NULL, which is the main difference from _sqlLiteralForField.
    QString value = normalizeMacroManualValue(rawValue);
    const QString type = rawType.toLower();
    // Matching on a part of the type name also covers forms such as Decimal(10,2); boolean has to
    // match in full.
    const bool numeric = type.contains(QLatin1String("number")) || type.contains(QLatin1String("integer")) ||
                         type.contains(QLatin1String("decimal"));
    if (numeric || type == QLatin1String("boolean")) {
        if (type == QLatin1String("boolean")) {
            const QString lower = value.toLower();
            if (lower == QLatin1String("true") || lower == QLatin1String("1"))
                return QStringLiteral("TRUE");
            if (lower == QLatin1String("false") || lower == QLatin1String("0"))
                return QStringLiteral("FALSE");
        }
        // Booleans outside the four accepted words arrive here too: 5 goes in bare, while yes
        // falls through and is quoted.
        if (isNumericText(value))
            return value;
    }
    return quotedTextLiteral(value);
}

// The variant for input fields: a blank value means no value and becomes NULL. The text is trimmed
// but not passed through normalizeMacroManualValue, and a boolean that is none of true, false, 1
// or 0 is quoted even when it is numeric.
QString MacroSqlExpander::_sqlLiteralForField(const QString &rawValue, const QString &rawType) {
    QString value = rawValue.trimmed();
    if (value.isEmpty())
        return QStringLiteral("NULL");
    const QString type = rawType.toLower();
    if ((type.contains(QLatin1String("number")) || type.contains(QLatin1String("integer")) ||
         type.contains(QLatin1String("decimal"))) &&
        isNumericText(value))
        return value;
    if (type == QLatin1String("boolean")) {
        const QString lower = value.toLower();
        if (lower == QLatin1String("true") || lower == QLatin1String("1"))
            return QStringLiteral("TRUE");
        if (lower == QLatin1String("false") || lower == QLatin1String("0"))
            return QStringLiteral("FALSE");
    }
    return quotedTextLiteral(value);
}

// Gives the SET VARIABLE statement for the loop value, or empty text when the field name or its
// value is blank. Only loopValueField is consulted here, without the fallback that loopInstanceKey
// has.
QString MacroSqlExpander::_loopVariableBindSql(const MacroCallingConfig &config) {
    const QString field = config.loopValueField.trimmed();
    if (field.isEmpty())
        return {};
    const QString value = config.fieldValues.value(field).trimmed();
    if (value.isEmpty())
        return {};
    // The declared type decides the literal, and a field that is not declared counts as Text. The
    // value 007 stays '007' as Text but goes in as the bare number 007 for an Integer field.
    QString dataType = QStringLiteral("Text");
    for (const MacroInputFieldDef &input : config.inputFields)
        if (input.internalName == field) {
            dataType = input.dataType;
            break;
        }
    return sqlCommentLine(QStringLiteral("Macro loop: SET VARIABLE ") + kLoopVariable + QStringLiteral(" from Input ") +
                          field) +
           QStringLiteral("SET VARIABLE ") + quoted(kLoopVariable) + QStringLiteral(" = ") +
           _sqlLiteralForField(value, dataType) + QStringLiteral(";\n");
}

// Sets one variable per parameter, under its internal name. A binding with a value wins over the
// parameter's default.
QString MacroSqlExpander::_parameterBindSql(const MacroCallingConfig &config) {
    if (config.inputParameters.isEmpty())
        return {};
    QString sql = QStringLiteral("-- Macro parameter bindings\n");
    for (const MacroParameterDef &parameter : config.inputParameters) {
        const MacroParamBinding *binding = config.parameters.find(parameter.internalName);
        QString value;
        if (binding && binding->hasValue()) {
            // A manual value is written into the script as a literal. Any other source becomes a
            // getvariable call, so its value is looked up when the script runs. Dereferencing
            // variableName relies on the hasValue() check above.
            value = binding->source == MacroParamValueSource::manual
                        ? _sqlLiteral(normalizeMacroManualValue(binding->value), parameter.dataType)
                        : QStringLiteral("getvariable('") + singleQuotesDoubled(binding->variableName->trimmed()) +
                              QStringLiteral("')");
        } else if (!parameter.defaultValue.value_or(QString()).trimmed().isEmpty()) {
            value = _sqlLiteral(normalizeMacroManualValue(parameter.defaultValue->trimmed()), parameter.dataType);
        } else {
            // With neither a binding nor a default no statement is written, so getvariable returns
            // what the session already holds under that name, or NULL.
            continue;
        }
        sql += QStringLiteral("SET VARIABLE ") + quoted(parameter.internalName) + QStringLiteral(" = ") + value +
               QStringLiteral(";\n");
    }
    return sql;
}

// Copies all the caller's rows and renames the mapped columns to the names the macro uses. With
// Amount mapped to Total the select list becomes Total AS Amount, * EXCLUDE (Total), so the column
// is renamed and not carried twice.
QString MacroSqlExpander::_bindInputFromParentTable(const MacroCallingConfig &config, const QString &inputTable,
                                                    const QString &parentTable) {
    QString sql = sqlCommentLine(QStringLiteral("Macro Input bind → ") + inputTable +
                                 QStringLiteral(" (all rows from ") + parentTable + QLatin1Char(')'));
    QStringList items;
    QStringList excluded;
    // One caller column may feed several fields, but DuckDB rejects a name repeated in an EXCLUDE
    // list.
    auto exclude = [&excluded](const QString &column) {
        if (!excluded.contains(column))
            excluded.append(column);
    };
    QSet<QString> internalNames;
    for (const MacroInputFieldDef &field : config.inputFields) {
        internalNames.insert(field.internalName);
        const QString mapping = config.fieldMappings.value(field.internalName).trimmed();
        // An unmapped field still gets a column of NULLs, so inner SQL that names it can run. A
        // field mapped to its own name adds nothing, because the star already brings it along.
        if (mapping.isEmpty()) {
            items << QStringLiteral("NULL AS ") + quoted(field.internalName);
        } else if (mapping != field.internalName) {
            items << quoted(mapping) + QStringLiteral(" AS ") + quoted(field.internalName);
            exclude(quoted(mapping));
        }
    }
    // Mappings for names the macro does not declare are renamed as well. Blank ones are skipped
    // here and get no NULL column, as no declared field depends on them.
    for (const auto &[key, rawColumn] : config.fieldMappings) {
        if (internalNames.contains(key))
            continue;
        const QString column = rawColumn.trimmed();
        if (!column.isEmpty() && column != key) {
            items << quoted(column) + QStringLiteral(" AS ") + quoted(key);
            exclude(quoted(column));
        }
    }
    if (items.isEmpty())
        return sql + QStringLiteral("CREATE OR REPLACE TABLE ") + quoted(inputTable) +
               QStringLiteral(" AS SELECT * FROM ") + quoted(parentTable) + QStringLiteral(";\n");
    const QString rest = excluded.isEmpty()
                             ? QStringLiteral("*")
                             : QStringLiteral("* EXCLUDE (") + excluded.join(QStringLiteral(", ")) + QLatin1Char(')');
    return sql + QStringLiteral("CREATE OR REPLACE TABLE ") + quoted(inputTable) + QStringLiteral(" AS\nSELECT ") +
           items.join(QStringLiteral(", ")) + QStringLiteral(", ") + rest + QStringLiteral(" FROM ") +
           quoted(parentTable) + QStringLiteral(";\n");
}

// Creates the input table in one of three ways: all rows of the caller's table when there is one
// and fields are mapped, one row of fixed values when values are given, otherwise an empty table.
// The table exists in each case, so the inner tasks have something to read.
QString MacroSqlExpander::_inputBindSql(const MacroCallingConfig &config, const QString &inputTable,
                                        const QString &parentTable) {
    QString sql = sqlCommentLine(QStringLiteral("Macro Input bind → ") + inputTable);
    if (!parentTable.isEmpty() && !config.fieldMappings.isEmpty())
        return sql + _bindInputFromParentTable(config, inputTable, parentTable);
    const QString create = QStringLiteral("CREATE OR REPLACE TABLE ") + quoted(inputTable);
    if (!config.fieldValues.isEmpty()) {
        QStringList items;
        QSet<QString> internalNames;
        for (const MacroInputFieldDef &field : config.inputFields) {
            internalNames.insert(field.internalName);
            const QString *value = config.fieldValues.find(field.internalName);
            if (!value) {
                items << QStringLiteral("NULL AS ") + quoted(field.internalName);
                continue;
            }
            const QString literal = _sqlLiteralForField(*value, field.dataType);
            items << literal + QStringLiteral(" AS ") + quoted(field.internalName);
            // The value also appears under the mapped caller column, so inner SQL can use either
            // name: 5 for Amount mapped to Total gives 5 AS Amount, 5 AS Total.
            const QString mapping = config.fieldMappings.value(field.internalName).trimmed();
            if (!mapping.isEmpty() && mapping != field.internalName)
                items << literal + QStringLiteral(" AS ") + quoted(mapping);
        }
        // Undeclared names have no known type, so their values are written as text: 5 becomes '5'.
        for (const auto &[key, value] : config.fieldValues)
            if (!internalNames.contains(key))
                items << _sqlLiteralForField(value, QStringLiteral("Text")) + QStringLiteral(" AS ") + quoted(key);
        if (items.isEmpty())
            return sql + create + QStringLiteral(" AS SELECT 1 AS _macro_pad WHERE 1=0;\n");
        return sql + create + QStringLiteral(" AS\nSELECT ") + items.join(QStringLiteral(", ")) + QStringLiteral(";\n");
    }
    // A table needs at least one column, so a macro without input fields gets a padding column;
    // WHERE 1=0 keeps the table free of rows.
    if (config.inputFields.isEmpty())
        return sql + create + QStringLiteral(" AS SELECT 1 AS _macro_pad WHERE 1=0;\n");
    QStringList columns;
    for (const MacroInputFieldDef &field : config.inputFields)
        columns << QStringLiteral("NULL AS ") + quoted(field.internalName);
    // Without WHERE 1=0 this select would give one row of NULLs in place of an empty table.
    return sql + create + QStringLiteral(" AS SELECT ") + columns.join(QStringLiteral(", ")) +
           QStringLiteral(" WHERE 1=0;\n");
}

// Makes an inner filter follow the caller's parameter values. With Region bound by hand to North,
// both Area = 'North' and Area = {{Region}} become Area = getvariable('Region').
QString MacroSqlExpander::_rewriteMacroInnerFilter(const QString &filter, const MacroCallingConfig &config) {
    QString text = filter;
    for (const MacroParameterDef &parameter : config.inputParameters) {
        const MacroParamBinding *binding = config.parameters.find(parameter.internalName);
        if (!binding || !binding->hasValue())
            continue;
        QString replacement;
        if (binding->source == MacroParamValueSource::manual) {
            // A manual value is read back from the variable _parameterBindSql sets under the
            // internal name; the other branch reads the caller's variable directly.
            replacement =
                QStringLiteral("getvariable('") + singleQuotesDoubled(parameter.internalName) + QStringLiteral("')");
            // The filter may hold the value in normalised form or as it was typed, so both forms
            // are tried.
            for (const QString &form : {normalizeMacroManualValue(binding->value), binding->value.trimmed()}) {
                const QString literal = quotedTextLiteral(form);
                // A literal of length 2 is just a pair of quotes. Replacing it would turn every
                // empty string in the filter into this parameter.
                if (literal.size() > 2)
                    text.replace(literal, replacement);
            }
        } else {
            replacement = QStringLiteral("getvariable('") + singleQuotesDoubled(binding->variableName->trimmed()) +
                          QStringLiteral("')");
        }
        // Placeholders may carry either the internal or the display name, and both lead to the
        // same variable.
        text.replace(QStringLiteral("{{") + parameter.internalName + QStringLiteral("}}"), replacement);
        text.replace(QStringLiteral("{{") + parameter.displayName + QStringLiteral("}}"), replacement);
    }
    return text.replace(QStringLiteral("{{") + kLoopVariable + QStringLiteral("}}"),
                        QStringLiteral("getvariable('") + kLoopVariable + QStringLiteral("')"));
}

// Undoes the input renaming for a macro that has no Output task. With Amount mapped to Total the
// list is * EXCLUDE (Amount), Amount AS Total, so the caller gets its own column name back.
QString MacroSqlExpander::_publicResultSelectList(const MacroCallingConfig &config) {
    QList<QPair<QString, QString>> pairs;
    QSet<QString> internalNames;
    for (const MacroInputFieldDef &field : config.inputFields) {
        internalNames.insert(field.internalName);
        pairs.append({field.internalName, config.fieldMappings.value(field.internalName)});
    }
    for (const auto &[key, column] : config.fieldMappings)
        if (!internalNames.contains(key))
            pairs.append({key, column});
    QStringList excluded;
    QStringList renames;
    QSet<QString> seen;
    for (const auto &[rawName, rawColumn] : pairs) {
        const QString name = rawName.trimmed();
        // DuckDB compares column names without regard to case, so Amount and amount may appear
        // only once in the EXCLUDE list. The first entry wins, which puts declared fields ahead of
        // other mappings.
        if (name.isEmpty() || seen.contains(name.toLower()))
            continue;
        seen.insert(name.toLower());
        excluded << quoted(name);
        // An input without a mapping is excluded but not renamed, so its column does not reach the
        // caller.
        if (!rawColumn.trimmed().isEmpty())
            renames << quoted(name) + QStringLiteral(" AS ") + quoted(rawColumn.trimmed());
    }
    if (excluded.isEmpty())
        return QStringLiteral("*");
    QString list = QStringLiteral("* EXCLUDE (") + excluded.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (!renames.isEmpty())
        list += QStringLiteral(", ") + renames.join(QStringLiteral(", "));
    return list;
}

// ---- one instance --------------------------------------------------------------------------------------

QString MacroSqlExpander::expandInstance(DuckDbManager &manager, const QString &projectPath, const GenTask *upstream,
                                         const MacroTaskSqlSource &generator, const GenTask &macroTask,
                                         const QList<GenTask> *allTasks, const MacroInstanceOptions &options) {
    const MacroCallingConfig config = MacroCallingConfig::parse(macroTask.inputData);
    // The table that receives the result. It is not the table the macro reads from: that one comes
    // from the upstream task and is named parent in the loop below.
    const QString parentTable = macroTask.name;
    // Must be known before the flow is parsed, because _parseMacroFlow builds the prefix into the
    // inner names.
    const QString ns = namespacePrefix(macroTask, loopInstanceKey(config), options.iteration);
    const QString macroName = config.macroName.isEmpty() ? macroTask.name : config.macroName;
    QString sql = sqlCommentLine(QStringLiteral("MACRO BEGIN: \"") + macroName + QStringLiteral("\" (id=") +
                                 config.macroId + QLatin1Char(')'));
    sql += sqlCommentLine(QStringLiteral("MACRO temps namespace: ") + ns);

    if (!config.hasMacro())
        throw MacroExpansionError(QStringLiteral("Macro task has no macroId."));
    // Stops before the database is touched and names what is lacking, for example "Macro not fully
    // configured: field Amount, param Region". The colon part is left out when neither list has an
    // entry.
    if (!config.isConfiguredForRun()) {
        QStringList missing;
        for (const MacroInputFieldDef &field : config.unmappedRequiredFields())
            missing << QStringLiteral("field ") + field.displayName;
        for (const MacroParameterDef &parameter : config.unboundRequiredParameters())
            missing << QStringLiteral("param ") + parameter.displayName;
        QString message = QStringLiteral("Macro not fully configured");
        if (!missing.isEmpty())
            message += QStringLiteral(": ") + missing.join(QStringLiteral(", "));
        throw MacroExpansionError(message);
    }
    const QString path = projectPath.trimmed();
    if (path.isEmpty())
        throw MacroExpansionError(QStringLiteral("No project database path; cannot load Macro body."));

    try {
        manager.ensureOpen(path);
        const std::optional<MacroRecord> record = MacroStore::getById(manager, config.macroId);
        if (!record)
            throw MacroExpansionError(QStringLiteral("Macro \"") + config.macroId +
                                      QStringLiteral("\" not found in project."));
        const QList<GenTask> inner = _parseMacroFlow(record->flowJson, ns);
        if (inner.isEmpty())
            throw MacroExpansionError(QStringLiteral("Macro \"") + record->name + QStringLiteral("\" has no tasks."));
        // Refuses an inner macro before any inner SQL is generated, so the expansion stays one
        // level deep.
        for (const GenTask &task : inner)
            if (task.type == TaskType::macro)
                throw MacroExpansionError(QStringLiteral("Nested Macro-in-Macro is not supported in this version."));

        const QList<GenTask> ordered = _topoSort(inner);
        const QHash<QString, QString> upstreamIds = _dependencyMap(inner);
        // Tasks in the ordered list are copies, so the match goes by id. The returned pointer
        // refers into inner, which must stay unchanged while the loop runs.
        auto upstreamOf = [&inner, &upstreamIds](const GenTask &task) -> const GenTask * {
            const QString id = upstreamIds.value(task.id);
            for (const GenTask &candidate : inner)
                if (!id.isEmpty() && candidate.id == id)
                    return &candidate;
            return nullptr;
        };
        // The loop variable is set ahead of the parameters, so a parameter bound to
        // vMacroLoopValue picks up the value of this iteration.
        if (const QString loopBind = _loopVariableBindSql(config); !loopBind.isEmpty())
            sql += loopBind + QLatin1Char('\n');
        if (const QString parameterBind = _parameterBindSql(config); !parameterBind.isEmpty())
            sql += parameterBind + QLatin1Char('\n');

        // Points into ordered. If the flow has several Output tasks, the last one in execution
        // order supplies the result.
        const GenTask *outputTask = nullptr;
        for (const GenTask &task : ordered) {
            sql += sqlCommentLine(QStringLiteral("MACRO INNER: ") + task.name + QStringLiteral(" (") +
                                  kindOf(task.type) + QLatin1Char(')'));
            const GenTask *feeder = upstreamOf(task);
            if (task.type == TaskType::macroInput) {
                // The tables the inner tasks read from the Input task and the caller's, by the generator's naming.
                const QString parent = upstream ? generator.tableNameForTask(macroTask, upstream, allTasks) : QString();
                // Without an upstream task parent is empty, and _inputBindSql falls back to fixed
                // values or an empty table.
                sql += _inputBindSql(config, generator.tableNameForTask(task, nullptr, nullptr), parent) +
                       QLatin1Char('\n');
            } else if (task.type == TaskType::extractData && !task.filter.value_or(QString()).trimmed().isEmpty()) {
                // The parsed tasks are const, so the filter is rewritten on a copy; the feeder and
                // task list handed to the generator keep the stored flow.
                GenTask prepared = task;
                prepared.filter = _rewriteMacroInnerFilter(*task.filter, config);
                sql += generator.taskSql(prepared, feeder, inner, path, manager) + QLatin1Char('\n');
            } else {
                if (task.type == TaskType::macroOutput)
                    outputTask = &task;
                sql += generator.taskSql(task, feeder, inner, path, manager) + QLatin1Char('\n');
            }
        }

        // An Output task returns the table of its own, already prefixed, name. Without one, the
        // search runs backwards for the last task that leaves a table: Input, Open Table,
        // Visualization gives the table of Open Table.
        QString resultTable;
        if (outputTask && !outputTask->name.trimmed().isEmpty()) {
            resultTable = outputTask->name.trimmed();
        } else {
            auto returnsNoTable = [](TaskType type) {
                return type == TaskType::exportToPng || type == TaskType::visualization ||
                       type == TaskType::macroInput || type == TaskType::macroOutput || type == TaskType::comments ||
                       type == TaskType::externalScript;
            };
            for (auto it = ordered.crbegin(); it != ordered.crend() && resultTable.isEmpty(); ++it)
                if (!returnsNoTable(it->type))
                    resultTable = tableReadAfter(*it, inner, generator);
        }
        if (resultTable.isEmpty())
            throw MacroExpansionError(QStringLiteral("Macro has no Output (or last) table to return."));
        // An Output task's table is taken with its columns as they are. Without one, the input
        // columns first get the caller's names back.
        const QString columns = outputTask ? QStringLiteral("*") : _publicResultSelectList(config);
        sql += sqlCommentLine(QStringLiteral("MACRO RESULT → parent task table ") + parentTable);
        // Appending requires that the parent table already exists, and BY NAME matches columns by
        // name, so their order may differ between iterations. The other form replaces whatever the
        // table held.
        sql += (options.appendToParent
                    ? QStringLiteral("INSERT INTO ") + quoted(parentTable) + QStringLiteral(" BY NAME\n")
                    : QStringLiteral("CREATE OR REPLACE TABLE ") + quoted(parentTable) + QStringLiteral(" AS\n")) +
               QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + quoted(resultTable) +
               QStringLiteral(";\n");
    } catch (const MacroExpansionError &) {
        // Passes the specific messages raised above on unchanged, ahead of the general handler
        // that adds its own prefix.
        throw;
    } catch (const std::exception &error) {
        throw MacroExpansionError(QStringLiteral("Error expanding Macro: ") + errorText(error));
    }
    return sql + QStringLiteral("-- MACRO END\n");
}

} // namespace kto
