#pragma once

#include "project_transfer/project_import_progress.h"

#include <QRectF>
#include <QString>
#include <optional>

namespace kto {

// What the import progress view shows for one report: a phase line, an optional detail line and, when
// the work has a known size, the fraction done (clamped to 0..1) with its percentage.
struct ImportProgressDisplay {
    QString phaseLine;
    std::optional<QString> detailLine;
    std::optional<double> fraction;
    QString percentText() const; // the fraction x 100 rounded half up, and "%"; empty without a fraction

    static ImportProgressDisplay of(const AclToKtoTableImportProgress &progress);
};

// The ring gauge's geometry in an area: the circle's centre and radius, the stroke width, and the sweep
// in degrees (clockwise from twelve o'clock) for a fraction.
struct DonutGeometry {
    QPointF centre;
    double radius = 0;
    double strokeWidth = 0;
    static DonutGeometry in(const QSizeF &size);
    static double sweepDegrees(double fraction);
};

} // namespace kto
