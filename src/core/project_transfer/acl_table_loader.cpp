#include "project_transfer/acl_table_loader.h"

#include "acl/acl_cell_sql.h"
#include "acl/acl_field_decoder.h"
#include "project/duckdb_manager.h"
#include "text/sql_text.h"

#include <QDate>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace kto {

namespace {

enum class ColumnKind { integer, real, timestamp, date, logical, text };

ColumnKind columnKind(const AclField &field) {
    const QString category = field.type().toLower();
    if (category == QLatin1String("numeric"))
        return field.decimals().value_or(0) >= 1 ? ColumnKind::real : ColumnKind::integer;
    if (category == QLatin1String("datetime"))
        return ColumnKind::timestamp;
    if (category == QLatin1String("date"))
        return ColumnKind::date;
    if (category == QLatin1String("logical"))
        return ColumnKind::logical;
    return ColumnKind::text;
}

QString logicalLiteral(const QString &text) {
    const std::optional<bool> value = aclLogicalFromText(text);
    return !value ? QStringLiteral("NULL") : *value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

QString tryCast(const QString &text, const QString &type) {
    return QStringLiteral("TRY_CAST(") + duckDbSqlStringLiteral(text) + QStringLiteral(" AS ") + type +
           QLatin1Char(')');
}

// An amount kept exact as the layout gives it: the field's decimals, and room for its digits (a text field
// holds at most its length of them, a binary one two a byte), past 18 in the widest decimal.
QString decimalType(const AclField &field) {
    const QString physical = field.aclFieldType().value_or(QString()).trimmed().toUpper();
    const bool text = physical.isEmpty() || physical == QLatin1String("PRINT") ||
                      physical == QLatin1String("NUMERIC") || physical == QLatin1String("ASCII") ||
                      physical == QLatin1String("EBCDIC") || physical == QLatin1String("UNICODE");
    const qint64 digits = text ? field.length() : 2 * field.length();
    const int scale = std::clamp(field.decimals().value_or(1), 1, 18);
    return QStringLiteral("DECIMAL(%1, %2)").arg(digits > 18 ? 38 : 18).arg(scale);
}

} // namespace

QString AclTableLoader::columnType(const AclField &field) {
    switch (columnKind(field)) {
    case ColumnKind::integer: return QStringLiteral("BIGINT");
    case ColumnKind::real: return decimalType(field);
    case ColumnKind::timestamp: return QStringLiteral("TIMESTAMP");
    case ColumnKind::date: return QStringLiteral("DATE");
    case ColumnKind::logical: return QStringLiteral("BOOLEAN");
    case ColumnKind::text: break;
    }
    return QStringLiteral("VARCHAR(%1)").arg(std::max<qint64>(1, field.length()));
}

QString AclTableLoader::columnDefinitions(const QList<AclField> &fields) {
    QStringList columns;
    for (const AclField &field : fields)
        columns.append(sqlQuoteIdentifier(field.name()) + QLatin1Char(' ') + columnType(field));
    return columns.join(QStringLiteral(", "));
}

QString AclTableLoader::valueLiteral(const AclField &field, const AclCell &cell) {
    if (cell.kind == AclCell::Kind::null)
        return QStringLiteral("NULL");
    const ColumnKind kind = columnKind(field);
    if (!cell.holdsText()) {
        if (kind == ColumnKind::date && cell.kind == AclCell::Kind::dateTime)
            return QStringLiteral("DATE '") + aclLocalTimestampText(cell.localMicros).left(10) + QLatin1Char('\'');
        if (kind == ColumnKind::logical)
            return cell.kind == AclCell::Kind::integer
                       ? (cell.integer != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
                       : QStringLiteral("NULL");
        // The decoded number's shortest text is the one the file holds, so the decimal gets its digits
        // exactly; one too large for the column is empty rather than a failed table.
        if (kind == ColumnKind::real && cell.kind == AclCell::Kind::real)
            return std::isfinite(cell.real)
                       ? tryCast(QString::number(cell.real, 'g', QLocale::FloatingPointShortest), decimalType(field))
                       : QStringLiteral("NULL");
        if (kind == ColumnKind::real && cell.kind == AclCell::Kind::integer)
            return tryCast(QString::number(cell.integer), decimalType(field));
        return aclCellSqlLiteral(cell);
    }
    const QString text = AclDataFile::text(cell);
    switch (kind) {
    case ColumnKind::text: return duckDbSqlStringLiteral(text);
    case ColumnKind::logical: return logicalLiteral(text);
    case ColumnKind::date: {
        const std::optional<QDate> date = aclDateFromText(text.trimmed(), aclDatePattern(field.dateFormat()));
        return date ? QStringLiteral("DATE '") + date->toString(Qt::ISODate) + QLatin1Char('\'')
                    : QStringLiteral("NULL");
    }
    case ColumnKind::timestamp: return tryCast(text.trimmed(), QStringLiteral("TIMESTAMP"));
    case ColumnKind::integer: return tryCast(text.trimmed(), QStringLiteral("BIGINT"));
    case ColumnKind::real: return tryCast(text.trimmed(), decimalType(field));
    }
    return QStringLiteral("NULL");
}

void AclTableLoader::bulkInsertAclRecords(DuckDbManager &manager, const AclImportCancelToken *token,
                                          const QList<AclField> &fields, const AclDataFile &data,
                                          const QString &tableIdentifier, const QString &tableName,
                                          const AclImportProgressCallback &onProgress) {
    const qint64 total = data.recordCount();
    if (total == 0)
        return;
    // Each column reads the decoded field of its name (the later one when a name repeats).
    QList<qsizetype> sourceIndex;
    for (const AclField &field : fields) {
        qsizetype index = -1;
        for (qsizetype i = 0; i < data.fields.size(); ++i)
            if (data.fields.at(i).name() == field.name())
                index = i;
        sourceIndex.append(index);
    }
    const QString insert = QStringLiteral("INSERT INTO main.") + tableIdentifier + QStringLiteral(" VALUES ");
    qint64 reported = 0;
    const auto report = [&](qint64 inserted) {
        if (onProgress)
            onProgress({AclToKtoImportPhase::insertingRows, tableName, total, inserted, 0});
    };
    for (qint64 first = 0; first < total; first += kRowsPerInsert) {
        throwIfImportCancelled(token);
        const qint64 last = std::min<qint64>(total, first + kRowsPerInsert);
        QString sql = insert;
        for (qint64 row = first; row < last; ++row) {
            if (row > first)
                sql += QStringLiteral(", ");
            sql += QLatin1Char('(');
            for (qsizetype column = 0; column < fields.size(); ++column) {
                if (column > 0)
                    sql += QStringLiteral(", ");
                const qsizetype index = sourceIndex.at(column);
                sql += index < 0 ? QStringLiteral("NULL") : valueLiteral(fields.at(column), data.cell(row, index));
            }
            sql += QLatin1Char(')');
        }
        manager.execute(sql);
        while (last >= reported + kRowsPerReport) {
            reported += kRowsPerReport;
            report(reported);
        }
    }
    if (reported < total)
        report(total);
}

qint64 AclTableLoader::createAndFill(DuckDbManager &manager, const AclImportCancelToken *token,
                                     const QList<AclField> &fields, const AclDataFile &data, const QString &targetName,
                                     const AclImportProgressCallback &onProgress) {
    const QString identifier = sqlQuoteIdentifier(targetName);
    manager.execute(QStringLiteral("BEGIN TRANSACTION"));
    try {
        manager.execute(QStringLiteral("CREATE TABLE main.") + identifier + QStringLiteral(" (") +
                        columnDefinitions(fields) + QLatin1Char(')'));
        bulkInsertAclRecords(manager, token, fields, data, identifier, targetName, onProgress);
        throwIfImportCancelled(token);
        manager.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            manager.execute(QStringLiteral("ROLLBACK"));
        } catch (...) {
            // The transaction may be gone already; the first error is the one to report.
        }
        throw;
    }
    return data.recordCount();
}

} // namespace kto
