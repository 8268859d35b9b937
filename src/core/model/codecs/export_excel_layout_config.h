#pragma once

#include <QString>
#include <QStringList>

namespace kto {

enum class ExcelExportRowGrouping { none, alternatingGroups };

// Layout options that may follow an Excel export payload (payload segments 5 to 10).
class ExportExcelLayoutConfig {
public:
    ExportExcelLayoutConfig() = default;
    ExportExcelLayoutConfig(bool enabled, bool freezeTopRow, ExcelExportRowGrouping rowGrouping, QString groupField,
                            bool autoFilterHeaderRow, bool autoColumnWidths);

    bool enabled() const { return enabled_; }
    bool freezeTopRow() const { return freezeTopRow_; }
    ExcelExportRowGrouping rowGrouping() const { return rowGrouping_; }
    const QString &groupField() const { return groupField_; }
    bool autoFilterHeaderRow() const { return autoFilterHeaderRow_; }
    bool autoColumnWidths() const { return autoColumnWidths_; }

    // The payload split at "|" (segment 1 being the path). Off unless the fifth segment is "1".
    static ExportExcelLayoutConfig fromPipeSegments(const QStringList &segments);
    // Empty when the layout is off; otherwise "|1|freeze|grouping|group field|filter|widths".
    QString toPipeSuffix() const;

    bool operator==(const ExportExcelLayoutConfig &other) const = default;

private:
    bool enabled_ = false;
    bool freezeTopRow_ = false;
    ExcelExportRowGrouping rowGrouping_ = ExcelExportRowGrouping::none;
    QString groupField_;
    bool autoFilterHeaderRow_ = false;
    bool autoColumnWidths_ = false;
};

} // namespace kto
