#include "sqlgen/extract_append.h"

#include "engine/database.h"
#include "sqlgen/expression_slot.h"
#include "sqlgen/ko_fetch_rewrite.h"
#include "sqlgen/sql_utils.h"
#include "text/sql_text.h"
#include "text/json.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace kto {

namespace {

const QRegularExpression &firstXRe() {
    static const QRegularExpression re(QStringLiteral("FIRSTX:([^\\s]+)"));
    return re;
}
const QRegularExpression &appendRe() {
    static const QRegularExpression re(QStringLiteral("\\bEXTRACT_APPEND\\b"));
    return re;
}
const QRegularExpression &tempViewRe() {
    static const QRegularExpression re(QStringLiteral("\\bEXTRACT_TEMP_VIEW\\b"));
    return re;
}

// Every match replaced by a blank, white space collapsed, trimmed.
QString stripMark(const QString &text, const QRegularExpression &mark) {
    QString out = text;
    return out.replace(mark, QStringLiteral(" ")).simplified();
}

QString setMark(const QString &text, const QRegularExpression &mark, const QString &word, bool on) {
    QString rest = stripMark(text, mark);
    if (!on)
        return rest;
    return rest.isEmpty() ? word : rest + QLatin1Char(' ') + word;
}

// The column category the in-SQL layout check compares.
const QString &categorySql() {
    static const QString base = QStringLiteral("upper(split_part(column_type, '(', 1))");
    static const QString sql =
        QStringLiteral(
            "CASE WHEN %1 IN ('DOUBLE','FLOAT','REAL','INTEGER','INT','BIGINT','HUGEINT','SMALLINT','TINYINT',"
            "'DECIMAL','NUMERIC','UBIGINT','UINTEGER') THEN 'NUM' WHEN %1 IN ('VARCHAR','TEXT','CHAR','STRING',"
            "'BPCHAR') THEN 'STR' WHEN %1 IN ('DATE') THEN 'DATE' WHEN %1 IN ('TIMESTAMP','DATETIME',"
            "'TIMESTAMPTZ') THEN 'TS' WHEN %1 IN ('BOOLEAN','BOOL') THEN 'BOOL' ELSE %1 END")
            .arg(base);
    return sql;
}

QString layoutList(const QString &describe) {
    return QStringLiteral("(SELECT list(lower(column_name) || ':' || (") + categorySql() +
           QStringLiteral(") ORDER BY lower(column_name)) FROM (") + describe + QStringLiteral("))");
}

QString appendPreamble(const QString &output, const QString &outputName, const QString &fields, const QString &source) {
    const QString describeSource = fields == QLatin1String("*")
                                       ? QStringLiteral("DESCRIBE SELECT * FROM ") + source + QStringLiteral(" LIMIT 0")
                                       : QStringLiteral("DESCRIBE SELECT ") + fields + QStringLiteral(" FROM ") +
                                             source + QStringLiteral(" LIMIT 0");
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + output + QStringLiteral(" AS\n") +
           QStringLiteral("SELECT ") + fields + QLatin1Char('\n') + QStringLiteral("FROM ") + source +
           QLatin1Char('\n') + QStringLiteral("WHERE 1=0;\n") + QStringLiteral("SELECT CASE WHEN ") +
           layoutList(QStringLiteral("DESCRIBE SELECT * FROM ") + output) + QStringLiteral(" IS DISTINCT FROM ") +
           layoutList(describeSource) + QStringLiteral(" THEN error(") +
           duckDbSqlStringLiteral(QStringLiteral("Cannot append to ") + outputName +
                                  QStringLiteral(": column layout differs from Extract output.")) +
           QStringLiteral(") ELSE NULL END;\n") + QStringLiteral("INSERT INTO ") + output +
           QStringLiteral(" BY NAME\n");
}

// The selected fields, each trimmed and quoted (a stored list keeps the blanks after its commas).
QString extractFieldList(const Json &configuration) {
    QStringList fields;
    const Json selected = configuration.value("selectedFields", Json::array());
    const Json flag = configuration.value("selectSpecificFields", Json(false));
    const bool specific = flag.is_boolean() ? flag.get<bool>() : jsonValueText(flag) == QLatin1String("true");
    if (specific && selected.is_array())
        for (const Json &field : selected)
            if (!jsonValueText(field).trimmed().isEmpty())
                fields.append(quoteFieldName(jsonValueText(field).trimmed()));
    return fields.isEmpty() ? QStringLiteral("*") : fields.join(QStringLiteral(", "));
}

} // namespace

bool isExtractAppendMode(const QString &filter) { return appendRe().match(filter).hasMatch(); }
bool isExtractTempViewMode(const QString &filter) { return tempViewRe().match(filter).hasMatch(); }

bool isCustomExtractOutputTable(const QString &outputTableName, const QString &taskName) {
    return !outputTableName.trimmed().isEmpty() && outputTableName.trimmed() != taskName.trimmed();
}

bool shouldGenerateExtractAppend(const QString &filter, const QString &outputTableName, const QString &taskName) {
    return !isExtractTempViewMode(filter) && isExtractAppendMode(filter) &&
           isCustomExtractOutputTable(outputTableName, taskName);
}

QString stripExtractAppendMarker(const QString &text) { return stripMark(text, appendRe()); }
QString stripExtractTempViewMarker(const QString &text) { return stripMark(text, tempViewRe()); }
QString stripExtractUiMarkers(const QString &text) {
    return stripExtractTempViewMarker(stripExtractAppendMarker(text));
}
QString setExtractAppendMode(const QString &text, bool on) {
    return setMark(text, appendRe(), QStringLiteral("EXTRACT_APPEND"), on);
}
QString setExtractTempViewMode(const QString &text, bool on) {
    return setMark(text, tempViewRe(), QStringLiteral("EXTRACT_TEMP_VIEW"), on);
}
QString stripExtractFirstXToken(const QString &text) { return stripMark(text, firstXRe()); }

std::optional<QString> extractFirstXToken(const QString &text) {
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch match = firstXRe().match(text);
    return match.hasMatch() ? std::optional(match.captured(0)) : std::nullopt;
}

QString extractTaskFilterPredicate(const QString &text) {
    if (text.trimmed().isEmpty())
        return QString();
    return stripExtractUiMarkers(stripExtractFirstXToken(text));
}

QString _mergeFilterPredicates(const QString &a, const QString &b) {
    QString left = a.trimmed();
    QString right = b.trimmed();
    if (left.isEmpty())
        return right;
    if (right.isEmpty())
        return left;
    return QStringLiteral("(") + left + QStringLiteral(") AND (") + right + QLatin1Char(')');
}

QString mergeExtractTaskFilter(const QString &filter, const QString &predicate) {
    QString merged = _mergeFilterPredicates(extractTaskFilterPredicate(filter), predicate);
    if (const std::optional<QString> mark = extractFirstXToken(filter))
        merged = merged.isEmpty() ? *mark : merged + QLatin1Char(' ') + *mark;
    merged = setExtractAppendMode(merged, isExtractAppendMode(filter));
    return setExtractTempViewMode(merged, isExtractTempViewMode(filter));
}

QString generateExtractDataSql(const TaskSqlContext &context) {
    const generator::RaruzazizTask &task = context.task;
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Extract data"));
    const QString source = quoteTableName(getTableNameForTask(task, context.upstream, &context.allTasks));
    const QString fields = extractFieldList(task.getTaskConfiguration());
    if (context.high())
        sql += fields == QLatin1String("*") ? QStringLiteral("-- Extracting all fields\n")
                                            : sqlCommentLine(QStringLiteral("Extracting specific fields: ") + fields);
    const QString outputName = task.outputTableName.isEmpty() ? task.name : task.outputTableName;
    const QString output = quoteTableName(outputName);
    const QString filter = task.filter.value_or(QString());

    QString condition;
    QString limit;
    bool usesFetch = false;
    if (!filter.isEmpty()) {
        QString text = stripExtractUiMarkers(filter);
        const QRegularExpressionMatch mark = firstXRe().match(text);
        if (mark.hasMatch() && !mark.captured(1).isEmpty()) {
            if (!isIntegerSlotText(mark.captured(1)))
                return sql + failingStepSql(
                                 QStringLiteral("Invalid FIRSTX count: use a whole number or one {{placeholder}}"));
            limit = QStringLiteral(" LIMIT ") + mark.captured(1);
            text = text.remove(text.indexOf(mark.captured(0)), mark.capturedLength(0)).trimmed();
        }
        usesFetch = KoFetchRewrite::containsFetch(text);
        condition = KoFetchSql::convertFilterToSql(text);
        if (!condition.isEmpty())
            if (const std::optional<QString> refused = refusedExpressionStep(QStringLiteral("Filter"), condition))
                return sql + *refused;
    }
    const KoFetchSql::FetchSource from = KoFetchSql::materializeSourceForFetch(task.name, usesFetch, source);
    sql += from.setup;
    if (isExtractTempViewMode(filter)) {
        // A session-scoped table rather than a view: downstream steps order by rowid and change their
        // table in place, and a view has neither rowid nor columns to add.
        if (context.high())
            sql += QStringLiteral("-- Temporary output (session-scoped); downstream SQL still references this name\n");
        sql += QStringLiteral("CREATE OR REPLACE TEMP TABLE ") + output + QStringLiteral(" AS\n");
    } else if (shouldGenerateExtractAppend(filter, outputName, task.name)) {
        if (context.high())
            sql += QStringLiteral("-- Append to named table (create if missing; error if schema differs)\n");
        sql += appendPreamble(output, outputName, fields, from.table);
    } else {
        sql += QStringLiteral("CREATE OR REPLACE TABLE ") + output + QStringLiteral(" AS\n");
    }
    sql += QStringLiteral("SELECT ") + fields + QLatin1Char('\n') + QStringLiteral("FROM ") + from.table;
    if (!condition.isEmpty())
        sql += QLatin1Char('\n') + (usesFetch ? QStringLiteral("QUALIFY ") : QStringLiteral("WHERE ")) + condition;
    sql += limit + QStringLiteral(";\n");
    if (!from.cleanup.isEmpty())
        sql += from.cleanup + QLatin1Char('\n');
    return sql;
}

std::optional<ExtractAppendSchemaMismatch> compareExtractAppendSchemas(const QList<DescribeRow> &describeRows,
                                                                       const FieldList &extractFields,
                                                                       const QString &tableName) {
    if (extractFields.isEmpty())
        return std::nullopt;
    QStringList extractOrder;
    QHash<QString, QString> extractSide;
    for (const AclField &field : extractFields) {
        const QString key = field.name().trimmed().toLower();
        if (key.isEmpty())
            continue;
        if (!extractSide.contains(key))
            extractOrder.append(key);
        extractSide.insert(key, normalizeAclFieldCategory(field.type()));
    }
    if (extractSide.isEmpty())
        return std::nullopt;
    QHash<QString, QString> tableSide;
    for (const DescribeRow &row : describeRows) {
        const QString name = row.value(QStringLiteral("column_name"), row.value(QStringLiteral("name")));
        const QString type = row.value(QStringLiteral("column_type"), row.value(QStringLiteral("type")));
        if (!name.trimmed().isEmpty())
            tableSide.insert(name.trimmed().toLower(), normalizeAclFieldCategory(type));
    }
    QStringList missing;
    QStringList mismatches;
    for (const QString &key : extractOrder) {
        if (!tableSide.contains(key))
            missing.append(key);
        else if (tableSide.value(key) != extractSide.value(key))
            mismatches.append(key + QStringLiteral(" (extract ") + extractSide.value(key) +
                              QStringLiteral(" vs table ") + tableSide.value(key) + QLatin1Char(')'));
    }
    QStringList extra;
    for (auto it = tableSide.cbegin(); it != tableSide.cend(); ++it)
        if (!extractSide.contains(it.key()))
            extra.append(it.key());
    missing.sort();
    extra.sort();
    QStringList parts;
    if (!missing.isEmpty())
        parts.append(QStringLiteral("missing in table: ") + missing.join(QStringLiteral(", ")));
    if (!extra.isEmpty())
        parts.append(QStringLiteral("extra in table: ") + extra.join(QStringLiteral(", ")));
    if (!mismatches.isEmpty())
        parts.append(QStringLiteral("type mismatch: ") + mismatches.join(QStringLiteral("; ")));
    if (parts.isEmpty())
        return std::nullopt;
    return ExtractAppendSchemaMismatch{QStringLiteral("Cannot append to \"") + tableName +
                                       QStringLiteral("\": column layout differs (") +
                                       parts.join(QStringLiteral("; ")) + QStringLiteral(").")};
}

std::optional<QList<DescribeRow>> describeTableOrNull(Connection &connection, const QString &tableName) {
    try {
        Result result = connection.query(QStringLiteral("DESCRIBE SELECT * FROM ") + quoteTableName(tableName));
        QList<DescribeRow> rows;
        for (qint64 r = 0; r < result.rowCount(); ++r) {
            DescribeRow row;
            for (int c = 0; c < result.columnCount(); ++c)
                row.insert(result.column(c).name, result.text(r, c));
            rows.append(row);
        }
        return rows;
    } catch (const DuckDbException &) {
        return std::nullopt;
    }
}

std::optional<ExtractAppendSchemaMismatch>
validateExtractAppendTarget(Connection &connection, const FieldList &extractFields, const QString &tableName) {
    const std::optional<QList<DescribeRow>> rows = describeTableOrNull(connection, tableName);
    if (!rows)
        return std::nullopt;
    return compareExtractAppendSchemas(*rows, extractFields, tableName);
}

} // namespace kto
