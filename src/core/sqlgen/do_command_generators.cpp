/*
 * Renders a script or flow task as a single DO statement that names its target. Both generators
 * trim the name they read from the task's input data and leave the optional heading, the quoting
 * and the closing newline to one shared helper.
 */
#include "sqlgen/do_command_generators.h"

#include "interpreter/do_commands.h"
#include "model/task/do_flow_config.h"
#include "sqlgen/sql_utils.h"

namespace kto {

namespace {

QString doCommandSql(const TaskSqlContext &context, const QString &what, const QString &keyword, const QString &target,
                     const QString &unset) {
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + context.task.name + QStringLiteral(" - ") + what);
    // A blank name arrives here empty, since both callers trim it, and yields just a SQL comment
    // instead of a statement without a target.
    if (target.isEmpty())
        return sql + unset + QLatin1Char('\n');
    return sql + keyword + QLatin1Char(' ') + quotedDoCommandTarget(target) + QLatin1Char('\n');
}

} // namespace

QString generateDoScriptSql(const TaskSqlContext &context) {
    return doCommandSql(context, QStringLiteral("Do SCRIPT"), QStringLiteral("DO SCRIPT"),
                        context.task.inputData.trimmed(), QStringLiteral("-- DO SCRIPT (no script selected)"));
}

// The flow is named, never identified by its id: the interpreter looks it up by name in the project.
QString generateDoFlowSql(const TaskSqlContext &context) {
    return doCommandSql(context, QStringLiteral("Do Flow"), QStringLiteral("DO FLOW"),
                        DoFlowConfig::parse(context.task.inputData).flowName.trimmed(),
                        QStringLiteral("-- DO FLOW (no flow selected)"));
}

} // namespace kto
