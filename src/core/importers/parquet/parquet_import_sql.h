#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace kto {

// How an Import Data task stores a Parquet source: "PARQUET|" and the trimmed path, nothing escaped.
QString encodeParquetImportTaskInputData(const QString &path);
// None for a text without the exact prefix or with a blank path.
std::optional<QString> decodeParquetImportTaskInputData(const QString &text);
bool isParquetImportTaskInputData(const QString &text);

// One column of a Parquet import. Type keys (any case): "keep" (the file's own type), "string",
// "numeric", "date", "datetime", "ignore".
struct ParquetColumnImportSpec {
    QString name;
    QString typeKey;
    std::optional<QString> dateFormatId;
    std::optional<QString> dateTimeFormatId;
    std::optional<int> decimals;
    // A numeric column read into DECIMAL(18, d), the engine's fast type, where a number past 18 digits is
    // empty: only for a column whose values the importer has found to fit (chooseParquetNumericWidths).
    bool narrowNumeric = false;
};

QString buildDescribeParquetSql(const QString &path);
QString buildParquetPreviewSql(const QString &path);
// "read_parquet(path)", the path read as exactly that file.
QString parquetReadCallSql(const QString &path);
// The one statement (no closing ";") that loads the file into a project table: SELECT * when nothing is
// cast or left out. Throws std::invalid_argument when every column is "ignore".
QString buildCreateOrReplaceTableFromParquetSql(const QList<ParquetColumnImportSpec> &specs, const QString &path,
                                                const QString &tableName);
QString parquetColumnCastExpr(const ParquetColumnImportSpec &spec);

QString parquetTypeKeyFromDuckDbType(const QString &duckDbType);
// The scale of a DECIMAL, 0 for integers, 2 for floating types; none for other types.
std::optional<int> parquetDecimalsFromDuckDbType(const QString &duckDbType);
QString parquetTypeKeyFromAclType(const QString &type);
QString aclTypeFromParquetTypeKey(const QString &key);

} // namespace kto
