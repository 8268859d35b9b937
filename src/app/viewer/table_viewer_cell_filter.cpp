/*
 * Turns a cell's value and a chosen operator into a filter condition. Null and empty values are
 * sorted out first, since few operators suit them; the rest is passed as text to
 * buildTableViewerCondition, whose format errors become a notice.
 */
#include "viewer/table_viewer_cell_filter.h"

#include <QDate>
#include <QDateTime>

namespace kto {

namespace {

// Leaves the condition unset, which is how callers recognise a refusal; the flag separates a
// failure from a mere hint.
TableViewerCellFilter refused(const QString &notice, bool error) {
    TableViewerCellFilter filter;
    filter.notice = notice;
    filter.noticeIsError = error;
    return filter;
}

} // namespace

TableViewerCellFilter TableViewerCellFilter::make(const ViewerColumn &column, const QVariant &value,
                                                  const QString &op) {
    TableViewerColumnCategory category = classifyColumnType(column.type);
    QString code = op;
    QString text;
    if (value.isNull() || !value.isValid()) {
        // Equality with NULL never holds in SQL, so eq becomes isNull and ne becomes isNotNull.
        if (code == QLatin1String("eq"))
            code = QStringLiteral("isNull");
        else if (code == QLatin1String("ne"))
            code = QStringLiteral("isNotNull");
        else if (code != QLatin1String("isNull") && code != QLatin1String("isNotNull"))
            return refused(QString::fromUtf8("This cell is NULL — use Equal/Not equal, Is NULL, or Is not NULL."),
                           false);
    } else {
        text = value.toString().trimmed();
        if (value.typeId() == QMetaType::QString && text.isEmpty()) {
            // An empty text cannot be read as a number or date, so it is compared as a string
            // whatever the column's type. Text of blanks only counts as empty, having been
            // trimmed.
            if (code == QLatin1String("eq") || code == QLatin1String("ne"))
                category = TableViewerColumnCategory::String;
            else if (code != QLatin1String("isNull") && code != QLatin1String("isNotNull"))
                return refused(QString::fromUtf8("This cell is empty — use Equal/Not equal, Is NULL, or Is not NULL."),
                               false);
        }
        if (value.typeId() == QMetaType::QDateTime)
            text = value.toDateTime().toString(Qt::ISODate);
        else if (value.typeId() == QMetaType::QDate)
            text = value.toDate().toString(Qt::ISODate);
    }
    try {
        TableViewerCellFilter filter;
        filter.condition = buildTableViewerCondition(category, column.name, code, text);
        return filter;
    } catch (const TableViewerFilterFormatError &error) {
        return refused(QStringLiteral("Invalid filter: ") + error.message(), true);
    }
}

} // namespace kto
