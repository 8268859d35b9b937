#include "sqlgen/set_variable_generator.h"

#include "sqlgen/expression_slot.h"
#include "sqlgen/ko_fetch_rewrite.h"
#include "sqlgen/sql_utils.h"
#include "variables/korvel_field_variable_shorthand.h"
#include "variables/set_variable_config.h"

namespace kto {

namespace {

QString entryValue(const QString &value) {
    QString text = value.trimmed();
    while (text.endsWith(QLatin1Char(';')))
        text = text.chopped(1).trimmed();
    return text;
}

// The statement of one entry, or the failing step when its value is not one expression: a value is
// written into "SET VARIABLE ... = <value>;", where a ";" in it would start a statement of its own.
QString entrySql(const TaskSqlContext &context, const SetVariableEntry &entry, const QString &upstreamTable,
                 bool &refused) {
    QString value = entryValue(entry.value);
    const QString name = entry.name.trimmed();
    if (!upstreamTable.isEmpty())
        if (const auto shorthand =
                KorvelFieldVariableShorthand::fromSetVariableEntry(upstreamTable, value, entry.name)) {
            QString sql;
            if (context.high())
                sql += sqlCommentLine(name + QStringLiteral(" \u2190 first \"") + shorthand->field +
                                      QStringLiteral("\" from ") + upstreamTable);
            return sql + KorvelFieldVariableShorthand::formatShorthandStatement(*shorthand) + QLatin1Char('\n');
        }
    if (KoFetchRewrite::containsFetch(value))
        value = KoFetchRewrite::rewrite(value);
    if (const std::optional<QString> refusal =
            refusedExpressionStep(QStringLiteral("Value of variable \"") + name + QLatin1Char('"'), value)) {
        refused = true;
        return *refusal;
    }
    const QString variable =
        context.viewTablesAdhoc ? quoteFieldName(name) : quoteFlowVariableName(name, context.task.name);
    return QStringLiteral("SET VARIABLE ") + variable + QStringLiteral(" = ") + value + QStringLiteral(";\n");
}

} // namespace

QString generateSetVariableSql(const TaskSqlContext &context) {
    const QString upstreamTable =
        findOriginalTableBeforeInPlaceModifiers(context.task, context.upstream, context.allTasks);
    QString sql;
    if (context.high()) {
        sql += sqlCommentLine(QStringLiteral("Task: ") + context.task.name + QStringLiteral(" - Set variable"));
        if (!upstreamTable.isEmpty())
            sql += sqlCommentLine(QStringLiteral("Original source table: ") + upstreamTable);
    }
    QList<SetVariableEntry> entries;
    for (const SetVariableEntry &entry : parseSetVariableConfig(context.task.inputData))
        if (entry.isComplete())
            entries.append(entry);
    if (entries.isEmpty())
        return sql + QStringLiteral("-- No variable configuration specified\n"
                                    "-- Please configure the variable name and value in the task settings\n");
    if (context.high()) {
        const QString count = QString::number(entries.size());
        sql += context.viewTablesAdhoc
                   ? sqlCommentLine(QStringLiteral("Setting ") + count +
                                    QStringLiteral(" session variable(s) (ad-hoc; bare names)"))
                   : sqlCommentLine(QStringLiteral("Setting ") + count + QStringLiteral(" flow variable(s) as name.") +
                                    context.task.name);
        sql += QStringLiteral("-- Read later with getvariable(...) in this session (DuckDB 1.1+)\n"
                              "-- No output table; values live in session memory only\n"
                              "-- Shorthand: vName = FieldName (first row by rowid / grid order)\n");
    }
    QString statements;
    for (const SetVariableEntry &entry : entries) {
        bool refused = false;
        const QString entryStatement = entrySql(context, entry, upstreamTable, refused);
        if (refused)
            return sql + entryStatement; // none of the task's values is set
        statements += entryStatement;
    }
    return sql + statements;
}

} // namespace kto
