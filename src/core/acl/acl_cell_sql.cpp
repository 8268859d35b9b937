#include "acl/acl_cell_sql.h"

#include "text/sql_text.h"

#include <cmath>

namespace kto {

// Computed from the count itself so no time zone rule
// (a daylight-saving gap) can move it.
QString aclLocalTimestampText(qint64 micros) {
    const qint64 perDay = 86400LL * 1000000;
    qint64 days = micros / perDay;
    qint64 inDay = micros % perDay;
    if (inDay < 0) {
        inDay += perDay;
        --days;
    }
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2);
    const qint64 seconds = inDay / 1000000;
    QString text = QStringLiteral("%1-%2-%3 %4:%5:%6")
                       .arg(year, 4, 10, QLatin1Char('0'))
                       .arg(month, 2, 10, QLatin1Char('0'))
                       .arg(day, 2, 10, QLatin1Char('0'))
                       .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (const qint64 fraction = inDay % 1000000; fraction != 0)
        text += QStringLiteral(".%1").arg(fraction, 6, 10, QLatin1Char('0'));
    return text;
}

QString aclCellSqlLiteral(const AclCell &cell) {
    switch (cell.kind) {
    case AclCell::Kind::null: return QStringLiteral("NULL");
    case AclCell::Kind::integer: return QString::number(cell.integer);
    case AclCell::Kind::real:
        if (std::isnan(cell.real))
            return QStringLiteral("CAST('NaN' AS DOUBLE)");
        if (std::isinf(cell.real))
            return cell.real > 0 ? QStringLiteral("CAST('Infinity' AS DOUBLE)")
                                 : QStringLiteral("CAST('-Infinity' AS DOUBLE)");
        return QString::number(cell.real, 'g', 17);
    case AclCell::Kind::dateTime:
        return QStringLiteral("TIMESTAMP '") + aclLocalTimestampText(cell.localMicros) + QLatin1Char('\'');
    case AclCell::Kind::text: return duckDbSqlStringLiteral(AclDataFile::text(cell));
    // The decoder keeps only a sign, digits and a point here; the engine reads them as an exact decimal.
    case AclCell::Kind::decimal: return AclDataFile::text(cell);
    }
    return QStringLiteral("NULL");
}

} // namespace kto
