/*
 * Converts the Excel layout options to and from the "|"-separated tail of an export payload.
 * Reading takes the payload already split, writing gives a suffix to append, and both rely on the
 * same order of positions. A layout that is off is written as nothing.
 */
#include "model/codecs/export_excel_layout_config.h"

#include "model/codecs/config_text.h"

namespace kto {

ExportExcelLayoutConfig::ExportExcelLayoutConfig(bool enabled, bool freezeTopRow, ExcelExportRowGrouping rowGrouping,
                                                 QString groupField, bool autoFilterHeaderRow, bool autoColumnWidths)
    : enabled_(enabled), freezeTopRow_(freezeTopRow), rowGrouping_(rowGrouping), groupField_(std::move(groupField)),
      autoFilterHeaderRow_(autoFilterHeaderRow), autoColumnWidths_(autoColumnWidths) {}

ExportExcelLayoutConfig ExportExcelLayoutConfig::fromPipeSegments(const QStringList &segments) {
    // Without the "1" the later segments are not looked at, so stray values there cannot switch an
    // option on.
    if (segmentAt(segments, 4) != QLatin1String("1"))
        return {};
    const auto on = [&segments](qsizetype index) { return segmentAt(segments, index) == QLatin1String("1"); };
    const ExcelExportRowGrouping grouping = segmentAt(segments, 6) == QLatin1String("alternating")
                                                ? ExcelExportRowGrouping::alternatingGroups
                                                : ExcelExportRowGrouping::none;
    return ExportExcelLayoutConfig(true, on(5), grouping, segmentAt(segments, 7), on(8), on(9));
}

QString ExportExcelLayoutConfig::toPipeSuffix() const {
    if (!enabled_)
        return {};
    // A group field is written only for alternating grouping. Its position stays even when empty,
    // which keeps the filter and width flags at indexes 8 and 9, where fromPipeSegments reads
    // them.
    const bool alternating = rowGrouping_ == ExcelExportRowGrouping::alternatingGroups;
    return QStringLiteral("|1|") + flagText(freezeTopRow_) + QLatin1Char('|') +
           (alternating ? QStringLiteral("alternating") : QStringLiteral("none")) + QLatin1Char('|') +
           (alternating ? groupField_ : QString()) + QLatin1Char('|') + flagText(autoFilterHeaderRow_) +
           QLatin1Char('|') + flagText(autoColumnWidths_);
}

} // namespace kto
