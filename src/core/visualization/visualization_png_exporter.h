#pragma once

#include "visualization/chart_renderer.h"
#include "visualization/visualization_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <optional>

// Chart pictures: the chart drawn off screen (960 x 720 logical pixels, 840 with the footer, at pixel
// ratio 2), its description embedded as an iTXt chunk "KTO_Metadata" before IEND, written in one piece.
// Needs a GUI application for text (an offscreen platform serves), never a window.
namespace kto {

class DuckDbManager;

// PNG bytes with an iTXt chunk of `keyword` holding `text` (UTF-8) inserted right before IEND; the bytes
// unchanged when they are no PNG, hold no IEND or the keyword is not 1 to 79 Latin-1 bytes.
QByteArray embedPngItXtChunk(const QByteArray &png, const QString &text,
                             const QString &keyword = QStringLiteral("KTO_Metadata"));
// The PNG chunk CRC (zlib's crc32).
quint32 pngCrc32(const QByteArray &bytes);

struct PngMetadataSources {
    std::optional<QString> query;
    int recordCount = 0;
    std::optional<QString> sourceTable;
    std::optional<QString> sourceTableId;
    std::optional<QString> sourceTaskId;
    std::optional<QString> sourceTaskName;
    std::optional<QString> visualizationName; // absent, not merely empty, falls back to the record's name
};

Json buildKtoPngMetadataJson(const VisualizationConfig &config, const std::optional<VisualizationRecord> &record,
                             const QDateTime &exportTime, const PngMetadataSources &sources);
QStringList selectedFieldsForConfig(const VisualizationConfig &config);
std::optional<QString> queryForConfig(const VisualizationConfig &config);

// Name, source, creation time and "Created with Korvel Zivavador".
QStringList buildVisualizationPngFooterLines(const VisualizationConfig &config,
                                             const std::optional<VisualizationRecord> &record,
                                             const QDateTime &exportTime, const QString &sourceTableName,
                                             const QString &sourceTaskName,
                                             const std::optional<QString> &visualizationName);

struct VisualizationPngExporter {
    static constexpr int surfaceWidth = 960;
    static constexpr int surfaceHeight = 720;
    static constexpr int surfaceHeightWithFooter = 840;
    static constexpr double pixelRatio = 2.0;

    // The chart drawn on its export surface; `footerLines` empty draws no footer.
    static QImage render(const VisualizationConfig &config, const ChartData &data, const ChartTheme &theme,
                         const QStringList &footerLines = {});
    // A file stem safe on every platform: reserved characters as "_", blanks collapsed, at most 80.
    static QString safeFileStem(const QString &title);
    // ".png" appended unless the path ends in it (any letter case).
    static QString withPngExtension(const QString &path);
    // Where the save dialog starts: the file name in the open project's folder; without a project, the
    // user's documents folder (never the process's working folder, which a desktop launch leaves arbitrary).
    static QString suggestedSavePath(const QString &projectPath, const QString &fileName);

    struct Request {
        VisualizationConfig config;
        std::optional<VisualizationRecord> record;
        bool footer = false;
        QString outputPath;
        QString sourceTableName;
        QString sourceTableId;
        std::optional<QString> sourceTaskId;
        std::optional<QString> sourceTaskName;
        std::optional<QString> visualizationName;
        ChartTheme theme = ChartTheme::light();
    };
    // A category chart from rows already queried. Throws on a write failure.
    static void saveCategoryToPath(const Request &request, const QList<ChartResultRow> &rows);
    // A scatter chart: queries up to 50000 points; a failed query falls back to `previewPoints`. Throws
    // "No valid points to export for scatter PNG." when there are none.
    static void saveScatterToPath(DuckDbManager &manager, const Request &request,
                                  const QList<ScatterPoint> &previewPoints = {},
                                  const std::optional<ScatterTrendStats> &previewTrend = std::nullopt);
    // Queries the chart itself on the open project, then exports (the EXPORT TO PNG command's entry).
    static void saveFromConfigToPath(DuckDbManager &manager, const Request &request);
};

// Writes the whole file or nothing: through a temporary file renamed into place.
void writeFileAtomically(const QString &path, const QByteArray &bytes);

} // namespace kto
