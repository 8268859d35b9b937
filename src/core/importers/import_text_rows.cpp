#include "importers/import_text_rows.h"

#include "engine/database.h"
#include "engine/duckdb_exception.h"
#include "importers/import_column_names.h"
#include "project/duckdb_manager.h"
#include "text/duckdb_cast_sql.h"
#include "text/sql_text.h"
#include "text/text_date_format.h"

#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

QString entryOr(const QStringList &list, qsizetype i, const QString &fallback = {}) {
    return i < list.size() ? list[i] : fallback;
}

// Serial days, the fraction dropped, from the date system's day zero, for 1 <= x < 6000000.
QString serialDateExpr(const QString &s, bool date1904) {
    const QString zero = date1904 ? QStringLiteral("1904-01-01") : QStringLiteral("1899-12-30");
    return QStringLiteral("(CASE WHEN TRY_CAST(%1 AS DATE) IS NOT NULL THEN TRY_CAST(%1 AS DATE) "
                          "WHEN TRY_CAST(%1 AS DOUBLE) >= 1 AND TRY_CAST(%1 AS DOUBLE) < 6000000 "
                          "THEN CAST('%2' AS DATE) + CAST(FLOOR(TRY_CAST(%1 AS DOUBLE)) AS INTEGER) "
                          "WHEN TRY_CAST(%1 AS TIMESTAMP) IS NOT NULL THEN CAST(TRY_CAST(%1 AS TIMESTAMP) AS DATE) "
                          "ELSE NULL END)")
        .arg(s, zero);
}

QString serialDateTimeExpr(const QString &s, bool date1904) {
    const QString zero = date1904 ? QStringLiteral("1904-01-01") : QStringLiteral("1899-12-30");
    return QStringLiteral("(CASE WHEN TRY_CAST(%1 AS TIMESTAMP) IS NOT NULL THEN TRY_CAST(%1 AS TIMESTAMP) "
                          "WHEN TRY_CAST(%1 AS DOUBLE) >= 1 AND TRY_CAST(%1 AS DOUBLE) < 6000000 "
                          "THEN CAST('%2' AS TIMESTAMP) + TRY_CAST(%1 AS DOUBLE) * INTERVAL 1 DAY "
                          "WHEN TRY_CAST(%1 AS DATE) IS NOT NULL THEN CAST(TRY_CAST(%1 AS DATE) AS TIMESTAMP) "
                          "ELSE NULL END)")
        .arg(s, zero);
}

// The configured columns with their settings read by index, defaults where a list is short.
struct ColumnPlan {
    QStringList names;
    QStringList types;
    QStringList dateFormats;
    QStringList dateTimeFormats;
    QList<int> decimals;
    QList<int> included;

    explicit ColumnPlan(const ImportColumnLists &c) {
        names = sanitizeImportColumnNames(c.columnNames);
        for (qsizetype i = 0; i < c.columnNames.size(); ++i) {
            types.append(entryOr(c.columnTypes, i, QStringLiteral("string")));
            dateFormats.append(entryOr(c.columnDateFormats, i));
            dateTimeFormats.append(entryOr(c.columnDateTimeFormats, i));
            decimals.append(i < c.columnDecimals.size() ? c.columnDecimals[i] : 2);
            if (types.last() != QLatin1String("ignore"))
                included.append(static_cast<int>(i));
        }
    }
    int count() const { return static_cast<int>(names.size()); }
};

class StagingSink : public TextRowSink {
public:
    StagingSink(Appender &appender, const ColumnPlan &plan, const std::atomic<bool> &cancelled)
        : appender_(appender), plan_(plan), cancelled_(cancelled) {}

    void row(const QStringList &cells) override {
        countRow();
        for (int i : plan_.included)
            appendText(i < cells.size() ? QByteArrayView(cells[i].toUtf8()) : QByteArrayView());
        appender_.endRow();
    }
    void rowUtf8(const QList<QByteArrayView> &cells) override {
        countRow();
        for (int i : plan_.included)
            appendText(i < cells.size() ? cells[i] : QByteArrayView());
        appender_.endRow();
    }
    qint64 rows() const { return rows_; }

private:
    void countRow() {
        if ((++rows_ & 1023) == 0 && cancelled_.load(std::memory_order_relaxed))
            throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    }
    void appendText(QByteArrayView text) {
        if (text.isEmpty()) {
            appender_.appendUtf8(QByteArrayView());
        } else if (text.contains('\0')) {
            appender_.appendUtf8(text.toByteArray().replace('\0', QByteArrayView())); // the engine's text holds no NUL
        } else {
            appender_.appendUtf8(text);
        }
    }

    Appender &appender_;
    const ColumnPlan &plan_;
    const std::atomic<bool> &cancelled_;
    qint64 rows_ = 0;
};

} // namespace

bool isBlankImportText(QByteArrayView utf8) {
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromUtf8(utf8).trimmed().isEmpty();
        if (c != ' ' && (c < '\t' || c > '\r'))
            return false;
    }
    return true;
}

QString importCastExprForType(const QString &source, const QString &typeKey, const QString &dateFormatId,
                              const QString &dateTimeFormatId, int decimals, bool date1904) {
    if (typeKey == QLatin1String("numeric")) {
        const QString type = QStringLiteral("DECIMAL(18, %1)").arg(std::clamp(decimals, 0, 8));
        // Exact decimal text first (thousands separators dropped); exponent forms through DOUBLE.
        const QString plain = QStringLiteral("REPLACE(TRIM(%1), ',', '')").arg(source);
        return QStringLiteral("COALESCE(TRY_CAST(%1 AS %2), TRY_CAST(TRY_CAST(%1 AS DOUBLE) AS %2))").arg(plain, type);
    }
    if (typeKey == QLatin1String("date")) {
        const std::optional<TextDateFormat> format = textDateFormatFromStorageId(dateFormatId);
        // The general text rule reads a bare number as a serial of the 1900 system.
        if (date1904 && !format)
            return QStringLiteral("(COALESCE(") + serialDateExpr(source, true) + QStringLiteral(", ") +
                   duckDbStringColumnToDateExpr(source) + QStringLiteral("))");
        return QStringLiteral("(COALESCE(") + duckDbStringColumnToDateExpr(source, format) + QStringLiteral(", ") +
               serialDateExpr(source, date1904) + QStringLiteral("))");
    }
    if (typeKey == QLatin1String("datetime"))
        return QStringLiteral("(COALESCE(") +
               duckDbStringColumnToTimestampExpr(
                   source,
                   textDateTimeFormatFromStorageId(dateTimeFormatId).value_or(TextDateTimeFormat::isoDateTime)) +
               QStringLiteral(", ") + serialDateTimeExpr(source, date1904) + QStringLiteral("))");
    return QStringLiteral("CAST(") + source + QStringLiteral(" AS VARCHAR)");
}

namespace {

// Per typed column, how many non-blank staged texts do not convert, counted in one pass over the staged rows.
QList<QPair<int, qint64>> unreadValueCounts(Connection &connection, const QString &staging, const ColumnPlan &plan,
                                            bool date1904) {
    QList<int> typed;
    QStringList counts;
    for (int i : plan.included) {
        if (plan.types[i] != QLatin1String("numeric") && plan.types[i] != QLatin1String("date") &&
            plan.types[i] != QLatin1String("datetime"))
            continue;
        const QString column = QStringLiteral("c%1").arg(i);
        typed.append(i);
        counts.append(QStringLiteral("count_if(NULLIF(TRIM(%1), '') IS NOT NULL AND (%2) IS NULL)")
                          .arg(column, importCastExprForType(column, plan.types[i], plan.dateFormats[i],
                                                             plan.dateTimeFormats[i], plan.decimals[i], date1904)));
    }
    if (typed.isEmpty())
        return {};
    const Result lost = connection.query(QStringLiteral("SELECT ") + counts.join(QStringLiteral(", ")) +
                                         QStringLiteral(" FROM ") + staging);
    QList<QPair<int, qint64>> perColumn;
    for (qsizetype k = 0; k < typed.size(); ++k)
        perColumn.append({typed.at(k), lost.value(0, int(k)).toLongLong()});
    return perColumn;
}

} // namespace

qint64 loadTextRowsToDuckDb(DuckDbManager &manager, const QString &tableName, const ImportColumnLists &columns,
                            const std::function<void(TextRowSink &, const std::atomic<bool> &cancelled)> &produce,
                            bool date1904, bool typesInferred, qint64 *unreadValues,
                            const std::function<void(Connection &)> &beforeCommit) {
    ColumnPlan plan(columns);
    const QString stage = QStringLiteral("kto_import_stage_%1").arg(reinterpret_cast<quintptr>(&plan), 0, 16);
    qint64 rows = 0;
    manager.runInTransaction([&](Connection &connection, const std::atomic<bool> &cancelled) {
        QStringList staged;
        for (int i : plan.included)
            staged.append(QStringLiteral("c%1 VARCHAR").arg(i));
        // A temporary table: the staged texts stay in memory and are never compressed or written to the file.
        const QString staging = QStringLiteral("temp.main.") + sqlQuoteIdentifier(stage);
        connection.execute(QStringLiteral("CREATE TEMP TABLE ") + sqlQuoteIdentifier(stage) + QStringLiteral(" (") +
                           staged.join(QStringLiteral(", ")) + QLatin1Char(')'));
        Appender appender(connection, stage);
        StagingSink sink(appender, plan, cancelled);
        produce(sink, cancelled);
        appender.close();
        rows = sink.rows();
        if (typesInferred || unreadValues) {
            qint64 unread = 0;
            for (const auto &[column, count] : unreadValueCounts(connection, staging, plan, date1904)) {
                if (typesInferred && count > 0)
                    plan.types[column] = QStringLiteral("string"); // nothing is lost as text
                else
                    unread += count;
            }
            if (unreadValues)
                *unreadValues = unread;
        }
        QStringList items;
        for (int i : plan.included)
            items.append(QStringLiteral("  ") +
                         importCastExprForType(QStringLiteral("c%1").arg(i), plan.types[i], plan.dateFormats[i],
                                               plan.dateTimeFormats[i], plan.decimals[i], date1904) +
                         QStringLiteral(" AS ") + sqlQuoteIdentifier(plan.names[i]));
        connection.execute(QStringLiteral("CREATE OR REPLACE TABLE main.") + sqlQuoteIdentifier(tableName) +
                           QStringLiteral(" AS\nSELECT\n") + items.join(QStringLiteral(",\n")) +
                           QStringLiteral("\nFROM ") + staging + QStringLiteral(";\n"));
        connection.execute(QStringLiteral("DROP TABLE ") + staging);
        if (beforeCommit)
            beforeCommit(connection);
    });
    return rows;
}

} // namespace kto
