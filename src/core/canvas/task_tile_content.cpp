/*
 * Turns a task into the data its canvas tile is painted from. taskTileContent picks the icon and
 * the text lines, and taskTileState the colour, border, badges, connection points and tooltip, the
 * last with the help of a disable state the caller has computed for the flow. Neither needs the
 * other's result. Lines are appended from top to bottom, so moving an append moves the text on the
 * tile. The Benford functions give the shape and stroke widths of a glyph that scales with the
 * tile's icon square.
 */
#include "canvas/task_tile_content.h"

#include "model/codecs/export_data_config.h"
#include "propagation/import_data_flow_display.h"
#include "visualization/visualization_record.h"

#include <algorithm>
#include <cmath>

namespace kto {

namespace {

bool oneOf(const QString &type, std::initializer_list<const char *> names) {
    return std::any_of(names.begin(), names.end(), [&](const char *n) { return type == QLatin1String(n); });
}

// Backslashes become slashes before the split, so Windows paths work too: "out/charts/a.png" gives
// "a.png", and a path that ends in a slash gives an empty text.
QString lastPathSegment(const QString &path) {
    const QStringList parts = path.trimmed().replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.isEmpty() ? QString() : parts.last();
}

} // namespace

TileContent taskTileContent(const RaruzazizTask &task, const TileSettings &settings) {
    TileContent content;
    content.icon = task.icon;
    // If the chart settings don't parse, the task's own icon stays.
    if (task.type == QLatin1String("Visualization"))
        if (const std::optional<VisualizationFlowTaskConfig> chart =
                VisualizationFlowTaskConfig::tryParse(task.inputData)) {
            const ChartIcon icon = chartTypeIcon(chart->config.chartType);
            content.icon = {icon.glyph, false};
            content.iconQuarterTurn = icon.quarterTurn;
        }
    std::optional<ImportDataFlowDisplay> import;
    if (task.type == QLatin1String("Import Data")) {
        import = importDataFlowDisplay(task);
        content.configuredImport = import->isConfigured();
    }
    const bool compact = content.configuredImport;
    content.iconSize = compact ? 20 : 24;
    content.iconGap = compact ? 2 : 4;
    content.lines.append({task.type, compact ? 11.0 : 14.0});
    if (settings.showTaskNumberInFlow)
        content.lines.append({task.name, compact ? 9.0 : 10.0});
    // Detail lines are italic, of normal weight and white; only their size and the gap above
    // differ.
    const auto detail = [&](const QString &text, double size, double gap) {
        content.lines.append({text, size, true, 400, false, gap});
    };
    const QString &type = task.type;
    if (type == QLatin1String("Open Table") && !task.inputData.isEmpty())
        detail(task.inputData, 8, 2);
    if (oneOf(type, {"Do SCRIPT", "External Script"}) && !task.inputData.isEmpty())
        detail(task.inputData, 8, 2);
    if (type == QLatin1String("Extract Data") && !task.filter.isEmpty())
        detail(QStringLiteral("Filter: ") + task.filter, 9, 4);
    if (oneOf(type, {"Export Data", "Export to Excel"}) && !task.exportFilename.isEmpty())
        detail(task.exportFilename, 8, 2);
    if (type == QLatin1String("Export to PNG") && !task.inputData.trimmed().isEmpty())
        detail(lastPathSegment(task.inputData), 8, 2);
    // compact can be true only after `import` was set above, so it is dereferenced without a
    // check.
    if (compact) {
        content.lines.append({import->sourceLabel, 8, false, 600, false, 1});
        content.lines.append({import->tableLabel, 7.5, false, 700, true, 0});
    }
    // The listed types get no output line even with the setting on; a configured import names its
    // table in the compact lines above instead.
    if (settings.showTaskTableOutputName &&
        !oneOf(type, {"Do SCRIPT", "External Script", "Export Data", "Export to Excel", "Export to Delimited",
                      "Export to PNG", "Visualization", "Import Data"}))
        content.lines.append({QStringLiteral("Output -> ") + task.outputTableName, 10, false, 700, true, 0.1});
    return content;
}

quint32 mixColor(quint32 a, quint32 b, double t) {
    quint32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double ca = (a >> shift) & 0xFF;
        const double cb = (b >> shift) & 0xFF;
        out |= quint32(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

TileState taskTileState(const RaruzazizTask &task, const TaskDisableState &disableState, bool inRunningLoop) {
    TileState state;
    state.inactive = disableState.isInactive(task.id);
    // Full alpha is forced in, so a colour stored without it still shows, and mixing it with the
    // opaque grey keeps it opaque.
    const quint32 color = task.color | 0xFF000000u;
    state.displayColor = state.inactive ? mixColor(color, 0xFF757575u, 0.62) : color;
    // Being inactive or in a running loop hides the border only; the task's status is not touched.
    state.showStatusBorder = !state.inactive && !inRunningLoop && task.status != TaskStatus::notProcessed;
    state.showDisabledBadge = disableState.isUserDisabled(task.id);
    state.showFieldPropagationBadge = task.fieldPropagationStatus != kFieldFlowComplete;
    const TaskTypeStyle &style = TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString(task.type));
    state.showOutputPoint = style.hasOutput;
    // The type and the task itself must both allow an input.
    state.showInputPoint = style.acceptsInput && task.canAcceptInput();
    // The reason for being inactive goes before the note on a missing folder. A propagation badge
    // with any other cause gets no tooltip.
    if (state.inactive)
        state.tooltip = disableState.tooltipFor(task.id);
    else if (state.showFieldPropagationBadge && ExportDataConfig::exportTaskLacksFolder(task.type, task.inputData))
        state.tooltip = ExportDataConfig::missingFolderNote(); // the mark says what is missing
    return state;
}

// Only a failure is told apart. Any other status gets green and blue, even notProcessed, for which
// taskTileState shows no border.
std::pair<quint32, quint32> statusBorderColors(TaskStatus status) {
    if (status == TaskStatus::failed)
        return {0xFFF44336u, 0xFFB71C1Cu};
    return {0xFF4CAF50u, 0xFF2196F3u};
}

// Benford's law uses log10; log2 stretches the same curve so that digit 1 gives exactly 1 and
// reaches the top margin d. y grows downward, hence the subtraction from the base line y0. For w =
// h = 100, b is 10, y0 91.5, c 95 and d 3.5: digit 1 lands at (10, 3.5) and digit 9, with
// log2(10/9) of about 0.152, near (95, 78.1).
QList<QPointF> benfordCurvePoints(double w, double h) {
    const double b = 0.1 * w;
    const double y0 = h - 0.85 * b;
    const double c = w - 0.5 * b;
    const double d = 0.35 * b;
    QList<QPointF> points;
    for (int k = 1; k <= 9; ++k)
        points.append({b + ((k - 1) / 8.0) * (c - b), y0 - std::log2(1.0 + 1.0 / k) * (y0 - d)});
    return points;
}

// The limits keep strokes visible on small glyphs and slim on large ones: at w = 20 the axes are
// 1.2 and the curve 2.4 wide, while from w = 25 up the curve stays at 3.
double benfordAxisWidth(double w) { return std::clamp(0.06 * w, 1.0, 1.75); }
double benfordCurveWidth(double w) { return std::clamp(0.12 * w, 1.6, 3.0); }

} // namespace kto
