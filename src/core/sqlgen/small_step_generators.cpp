#include "sqlgen/small_step_generators.h"

#include "model/codecs/comments_stand_in.h"
#include "sqlgen/macro_output_contract.h"
#include "sqlgen/sql_utils.h"
#include "text/sql_quoting.h"
#include "text/sql_text.h"

namespace kto {

namespace {

// The table an Open Table names must be in the project when the step runs: the steps after it would
// otherwise fail on the engine's "does not exist" while this one counted as done. The name is matched as
// the steps after it quote it, one identifier, in the engine's case-insensitive way.
QString tableMustExistSql(const TaskSqlContext &context) {
    const QString &table = context.task.inputData;
    // A {{variable}} is only known when the run resolves it; the steps after it say what is missing.
    if (table.contains(QStringLiteral("{{")))
        return {};
    QString name = table;
    if (isQuotedIdentifier(name))
        name = name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    const QString literal = duckDbSqlStringLiteral(name);
    const QString message = QStringLiteral("Open Table ") + context.task.name + QStringLiteral(" opens the table \"") +
                            name +
                            QStringLiteral("\", which is not in this project — load it first (Import Data or the "
                                           "import of the file it comes from, under that name), or choose a table of "
                                           "the project in the task.");
    QString check = failingStatementSql(message);
    check.chop(2); // ";\n"
    return QStringLiteral("-- The run stops here when the table is not in this project\n") + check +
           QStringLiteral("\nWHERE NOT EXISTS (SELECT 1 FROM duckdb_tables() WHERE lower(table_name) = lower(") +
           literal + QStringLiteral(")\n  UNION ALL SELECT 1 FROM duckdb_views() WHERE lower(view_name) = lower(") +
           literal + QStringLiteral("));\n");
}

} // namespace

QString generateOpenTableSql(const TaskSqlContext &context) {
    const QString &table = context.task.inputData;
    if (table.isEmpty())
        return QStringLiteral("-- Opening table (no table name specified)\n");
    // Whether the table is there is known only when the step runs: the text claims neither.
    const QString check = tableMustExistSql(context);
    return sqlCommentLine(QStringLiteral("Opening table: ") + table) +
           (check.isEmpty() ? QStringLiteral("-- Table is already in the database and available for use\n") : check);
}

QString generateCommentsSql(const TaskSqlContext &context) {
    QString sql;
    if (context.high()) {
        sql +=
            sqlCommentLine(QStringLiteral("Task: ") + context.task.name + QStringLiteral(" - Add comments to script"));
        const QString original =
            findOriginalTableBeforeInPlaceModifiers(context.task, context.upstream, context.allTasks);
        if (!original.isEmpty())
            sql += sqlCommentLine(QStringLiteral("Original source table: ") + original);
    }
    // A stand-in for a workflow's tool would hand on its input as if the tool had done its work.
    if (const auto standIn = CommentsStandIn::read(context.task.inputData); standIn && !standIn->passThroughAccepted)
        return sql + failingStepSql(standIn->stopMessage(context.task.name, context.upstream != nullptr));
    if (context.task.inputData.isEmpty())
        return sql + QStringLiteral("-- No comment text specified\n") +
               QStringLiteral("-- Please enter the comment text in the task configuration\n");
    // A lone CR ends a comment as well as LF does, so both split lines.
    QString text = context.task.inputData;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            sql += sqlCommentLine(line);
    return sql;
}

QString generateExternalScriptSql(const TaskSqlContext &context) {
    QString sql;
    const QString &name = context.task.name;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + name + QStringLiteral(" - External Script")) +
               sqlCommentLine(QStringLiteral("Runs a .sh or program, waits for exit, sets vScriptStatus.") + name);
    const QString path = context.task.inputData.trimmed();
    if (path.isEmpty())
        return sql + QStringLiteral("-- RUN EXTERNAL SCRIPT (no script selected)\n");
    return sql + QStringLiteral("RUN EXTERNAL SCRIPT\nPATH = ") + duckDbSqlStringLiteral(path) +
           QStringLiteral("\nSTATUS_TASK = ") + duckDbSqlStringLiteral(name) + QStringLiteral(";\n");
}

QString generatePythonSql(const TaskSqlContext &context) {
    return sqlCommentLine(QStringLiteral("Task \"") + context.task.name +
                          QStringLiteral("\" skipped: this task type is currently unavailable.")) +
           QStringLiteral("SELECT 1 WHERE 1 = 0;");
}

QString generateMacroInputSql(const TaskSqlContext &context) {
    const QString &name = context.task.name;
    return sqlCommentLine(QStringLiteral("Macro Input \"") + name +
                          QStringLiteral("\" (contract seed; parent Flow binds m_ fields at run)")) +
           QStringLiteral("CREATE OR REPLACE TABLE ") + quoteTableName(name) + QStringLiteral(" AS\n") +
           QStringLiteral("SELECT 1 AS _macro_pad WHERE 1=0;\n");
}

QString generateMacroOutputSqlStub(const TaskSqlContext &context) {
    QString sql;
    const QString &name = context.task.name;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Macro Output: ") + name +
                              QStringLiteral(" (passthrough + created/renames)"));
    const QString source = quoteTableName(getTableNameForTask(context.task, context.upstream, &context.allTasks));
    return sql + QStringLiteral("CREATE OR REPLACE TABLE ") + quoteTableName(name) + QStringLiteral(" AS\n") +
           QStringLiteral("SELECT ") + _macroOutputSelectList(parseMacroOutputFields(context.task.inputData)) +
           QStringLiteral(" FROM ") + source + QStringLiteral(";\n");
}

} // namespace kto
