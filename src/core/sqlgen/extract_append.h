#pragma once

#include "model/task/acl_field.h"
#include "sqlgen/task_sql_context.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace kto {

class Connection;

// The marks the Extract Data editor stores in the filter text: "FIRSTX:<count>", EXTRACT_APPEND and
// EXTRACT_TEMP_VIEW.
bool isExtractAppendMode(const QString &filter);
bool isExtractTempViewMode(const QString &filter);
bool isCustomExtractOutputTable(const QString &outputTableName, const QString &taskName);
bool shouldGenerateExtractAppend(const QString &filter, const QString &outputTableName, const QString &taskName);
QString stripExtractAppendMarker(const QString &text);
QString stripExtractTempViewMarker(const QString &text);
QString stripExtractUiMarkers(const QString &text);
QString setExtractAppendMode(const QString &text, bool on);
QString setExtractTempViewMode(const QString &text, bool on);
QString stripExtractFirstXToken(const QString &text);
std::optional<QString> extractFirstXToken(const QString &text);
QString extractTaskFilterPredicate(const QString &text);
QString _mergeFilterPredicates(const QString &a, const QString &b);
QString mergeExtractTaskFilter(const QString &filter, const QString &predicate);

// The step of an Extract Data task: a new table, a temporary view, or an append into a named table.
QString generateExtractDataSql(const TaskSqlContext &context);

struct ExtractAppendSchemaMismatch {
    QString message;
};

using DescribeRow = QMap<QString, QString>;

std::optional<ExtractAppendSchemaMismatch> compareExtractAppendSchemas(const QList<DescribeRow> &describeRows,
                                                                       const FieldList &extractFields,
                                                                       const QString &tableName);
// The DESCRIBE rows of the table, or none when it cannot be described (it does not exist yet).
std::optional<QList<DescribeRow>> describeTableOrNull(Connection &connection, const QString &tableName);
std::optional<ExtractAppendSchemaMismatch>
validateExtractAppendTarget(Connection &connection, const FieldList &extractFields, const QString &tableName);

} // namespace kto
