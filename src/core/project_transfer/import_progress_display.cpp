#include "project_transfer/import_progress_display.h"

#include <algorithm>
#include <cmath>

namespace kto {

namespace {

const QChar kEllipsis(0x2026);

std::optional<double> fractionOf(qint64 done, qint64 total) {
    if (total < 1)
        return std::nullopt;
    return std::clamp(double(done) / double(total), 0.0, 1.0);
}

} // namespace

QString ImportProgressDisplay::percentText() const {
    if (!fraction)
        return {};
    return QString::number(qint64(std::floor(*fraction * 100.0 + 0.5))) + QLatin1Char('%');
}

ImportProgressDisplay ImportProgressDisplay::of(const AclToKtoTableImportProgress &p) {
    ImportProgressDisplay display;
    switch (p.phase) {
    case AclToKtoImportPhase::preparing:
        display.phaseLine = QStringLiteral("Preparing import") + kEllipsis;
        display.detailLine = QStringLiteral("Opening project") + kEllipsis;
        break;
    case AclToKtoImportPhase::parsingFil:
        display.phaseLine = QStringLiteral("Reading ") + p.tableName + QStringLiteral(".FIL") + kEllipsis;
        display.fraction = fractionOf(p.parsedRecords, p.totalRecords);
        display.detailLine = display.fraction
                                 ? QStringLiteral("Parsing: %1 of %2 records").arg(p.parsedRecords).arg(p.totalRecords)
                                 : QStringLiteral("Parsing data file") + kEllipsis;
        break;
    case AclToKtoImportPhase::insertingRows:
        display.phaseLine = QStringLiteral("Importing table \"") + p.tableName + QLatin1Char('"');
        display.fraction = fractionOf(p.insertedRecords, p.totalRecords);
        if (display.fraction)
            display.detailLine = QStringLiteral("%1 of %2 records").arg(p.insertedRecords).arg(p.totalRecords);
        break;
    case AclToKtoImportPhase::importingScriptsFlows:
        display.phaseLine = QStringLiteral("Importing scripts and flows") + kEllipsis;
        break;
    }
    return display;
}

DonutGeometry DonutGeometry::in(const QSizeF &size) {
    const double side = std::min(size.width(), size.height());
    return {QPointF(size.width() / 2, size.height() / 2), 0.78 * side / 2, 0.22 * side / 2};
}

double DonutGeometry::sweepDegrees(double fraction) { return std::clamp(fraction, 0.0, 1.0) * 360.0; }

} // namespace kto
