#include "sqlgen/flow_group_sql_emitter.h"

#include "sqlgen/sql_utils.h"
#include "text/sql_text.h"

namespace kto {

namespace {

const QString indent = QStringLiteral("     ");

QString sliceName() { return quoteTableName(QString::fromLatin1(FlowGroupLoopSlice::sliceTableName)); }

QString beginStatement(const QString &sourceColumn, MacroLoopMode mode, const QString &label,
                       const QString &driverTable) {
    return QStringLiteral("BEGIN GROUP LOOP\n") + indent + QStringLiteral("NAME = ") + duckDbSqlStringLiteral(label) +
           QLatin1Char('\n') + indent + QStringLiteral("TABLE = ") + quoteTableName(driverTable) + QLatin1Char('\n') +
           indent + QStringLiteral("COLUMN = ") + quoteTableName(sourceColumn) + QLatin1Char('\n') + indent +
           QStringLiteral("VARIABLE = \"vGroupField\"\n") + indent + QStringLiteral("MODE = ") +
           (mode == MacroLoopMode::distinctRow ? QStringLiteral("DISTINCT") : QStringLiteral("EVERY")) +
           QStringLiteral(";\n");
}

} // namespace

QString FlowGroupSqlEmitter::_indentBlock(const QString &text) {
    if (text.isEmpty())
        return text;
    QString out;
    for (const QString &line : text.split(QLatin1Char('\n')))
        out += (line.trimmed().isEmpty() ? line : indent + line) + QLatin1Char('\n');
    out.chop(1); // split gave one more piece than there were line breaks
    return out;
}

QString FlowGroupLoopSlice::buildSliceCtas(const QString &driverTable, MacroLoopMode mode,
                                           const QString &sourceColumn) {
    const QString pick =
        mode == MacroLoopMode::distinctRow
            ? QStringLiteral("WHERE CAST(") + quoteTableName(sourceColumn) +
                  QStringLiteral(" AS VARCHAR) = CAST(getvariable('vGroupField') AS VARCHAR);")
            : QStringLiteral("QUALIFY row_number() OVER () = CAST(getvariable('vGroupLoopOrd') AS BIGINT);");
    return QStringLiteral("-- Auto-scope driver into temp for this iteration (member CTAS reads this, not the full "
                          "table)\n") +
           QStringLiteral("CREATE OR REPLACE TEMP TABLE ") + sliceName() + QStringLiteral(" AS\n") +
           QStringLiteral("SELECT *\n") + QStringLiteral("FROM ") + quoteTableName(driverTable) + QLatin1Char('\n') +
           pick;
}

QString FlowGroupSqlEmitter::emitLoopingGroup(const FlowGroupConfig &group, const QStringList &memberTexts) {
    const QString label = group.name.trimmed().isEmpty() ? group.id : group.name.trimmed();
    QString sql = sqlCommentLine(QStringLiteral("----------- Loop: ") + label + QStringLiteral(" -----------"));
    const QString driver = group.driverTable.trimmed();
    const QString column = group.sourceColumn.trimmed();
    if (driver.isEmpty() || column.isEmpty()) {
        sql += sqlCommentLine(QStringLiteral("ERROR: Loop \"") + label +
                              QStringLiteral("\" needs driver table and loop field."));
        for (const QString &member : memberTexts)
            sql += member + QStringLiteral("\n\n");
        return sql;
    }
    QStringList clear;
    for (const QString &table : group.clearAppendTables)
        if (!table.trimmed().isEmpty())
            clear.append(table.trimmed());
    if (!clear.isEmpty()) {
        sql += QStringLiteral("-- Clear Extract Append targets once before first loop iteration\n");
        for (const QString &table : clear)
            sql += QStringLiteral("DROP TABLE IF EXISTS ") + quoteTableName(table) + QStringLiteral(";\n");
        sql += QLatin1Char('\n');
    }
    sql += sqlCommentLine(QStringLiteral("Runtime loop: ") +
                          (group.loopMode == MacroLoopMode::distinctRow ? QStringLiteral("distinct values")
                                                                        : QStringLiteral("every record")) +
                          QStringLiteral(" of ") + group.driverTable + QLatin1Char('.') + group.sourceColumn +
                          QStringLiteral(" → vGroupField"));
    sql += QStringLiteral("-- Auto-filter: each iteration builds temp \"") +
           QString::fromLatin1(FlowGroupLoopSlice::sliceTableName) +
           QStringLiteral("\" from the driver; member CTAS reads that temp.\n");
    sql += QStringLiteral("-- (Iteration count is resolved when the script runs, not at generate time.)\n");
    sql += beginStatement(column, group.loopMode, label, driver) + QLatin1Char('\n');
    sql += _indentBlock(FlowGroupLoopSlice::buildSliceCtas(driver, group.loopMode, column)) + QStringLiteral("\n\n");
    const QString quotedDriver = quoteTableName(driver);
    for (QString member : memberTexts) {
        if (!member.isEmpty() && quotedDriver != sliceName()) {
            member.replace(quotedDriver, sliceName());
            // A member that replaces the table it changes (Define Field in place) replaces the slice
            // itself, not a lasting table of its name that the slice would hide.
            member.replace(QStringLiteral("CREATE OR REPLACE TABLE ") + sliceName(),
                           QStringLiteral("CREATE OR REPLACE TEMP TABLE ") + sliceName());
        }
        sql += _indentBlock(member) + QStringLiteral("\n\n");
    }
    return sql + QStringLiteral("END GROUP LOOP;\n\n");
}

} // namespace kto
