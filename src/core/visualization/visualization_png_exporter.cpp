/*
 * Draws a chart into an image, describes it in JSON and writes both as one PNG file. The category
 * and scatter entries gather the data and the query text, then meet in exportChart, which builds
 * the footer, renders, builds the metadata, encodes, inserts the metadata chunk and writes. The
 * chunk goes in after encoding because it is spliced into the finished bytes. A write failure
 * reaches the caller as an exception, whereas a failed scatter query is absorbed if there are
 * preview points to draw. Apart from constant tables and patterns, nothing is kept between
 * exports.
 */
#include "visualization/visualization_png_exporter.h"

#include "platform/font_use.h"
#include "project/duckdb_manager.h"
#include "text/json.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSaveFile>
#include <stdexcept>
#include <zlib.h>

namespace kto {

namespace {

// These eight bytes open every PNG, so the first chunk starts at offset 8.
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// PNG stores integers with the most significant byte first, whatever the machine's own order: 13
// becomes 00 00 00 0D.
void appendBigEndian(QByteArray &bytes, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// The quint8 cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
// which would overwrite the higher bytes. The caller must make sure that four bytes lie at the
// offset.
quint32 readBigEndian(const QByteArray &bytes, qsizetype offset) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

// An absent time becomes JSON null, not an empty string. A present one is converted first, so
// 10:30 at UTC+1 is written as 09:30 with a trailing Z.
Json isoUtc(const std::optional<QDateTime> &time) {
    if (!time)
        return nullptr;
    return toStd(time->toUTC().toString(Qt::ISODateWithMs));
}

// Blank text counts as absent, so a flow name of spaces ends as null in the metadata and does not
// select the flow form of the footer.
std::optional<QString> trimmedOrNull(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

bool isBlank(const QString &text) { return text.trimmed().isEmpty(); }

// A given visualizationName wins even when it is empty, so the result can be empty. The footer
// then falls back to the chart's title, while the metadata keeps the empty name.
QString displayName(const VisualizationConfig &config, const std::optional<VisualizationRecord> &record,
                    const std::optional<QString> &visualizationName) {
    if (visualizationName)
        return visualizationName->trimmed();
    return (record ? record->name : config.resolvedTitle()).trimmed();
}

} // namespace

quint32 pngCrc32(const QByteArray &bytes) {
    // Called with a null buffer, zlib's crc32 returns the start value that the second call
    // continues from.
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

QByteArray embedPngItXtChunk(const QByteArray &png, const QString &text, const QString &keyword) {
    if (png.size() < 8 || !png.startsWith(kPngSignature))
        return png;
    const QByteArray key = keyword.toLatin1();
    if (key.isEmpty() || key.size() > 79)
        return png;
    QByteArray data = key;
    // Five zero bytes follow the keyword: its terminator, the compression flag (off), the
    // compression method, and the terminators of an empty language tag and an empty translated
    // keyword. The text then runs to the end of the chunk without a terminator, since the length
    // field bounds it.
    data.append(5, '\0');
    data.append(text.toUtf8());
    const QByteArray typed = QByteArray("iTXt") + data;
    QByteArray chunk;
    // The length counts the data alone, while the CRC covers type and data. With a 12-byte keyword
    // and 100 bytes of text, the data is 12 + 5 + 100 = 117 bytes and the whole chunk 129.
    appendBigEndian(chunk, quint32(data.size()));
    chunk.append(typed);
    appendBigEndian(chunk, pngCrc32(typed));
    qsizetype offset = 8;
    // Steps from chunk to chunk instead of searching for the letters IEND, which could also turn
    // up inside compressed image data. A chunk takes 12 bytes beyond its data (length, type, CRC),
    // so a 13-byte IHDR at offset 8 puts the next chunk at 33. If the bytes run out before IEND,
    // the input is returned unchanged.
    while (offset + 8 <= png.size()) {
        const quint32 length = readBigEndian(png, offset);
        if (png.mid(offset + 4, 4) == "IEND")
            return png.left(offset) + chunk + png.mid(offset);
        offset += qsizetype(length) + 12;
    }
    return png;
}

QStringList selectedFieldsForConfig(const VisualizationConfig &config) {
    QStringList fields;
    auto addIfSet = [&](const QString &field) {
        if (!isBlank(field))
            fields.append(field);
    };
    if (config.chartType == VisualizationChartType::scatter) {
        fields << config.xAxisField << config.yAxisField;
        addIfSet(config.groupField);
        addIfSet(config.pointLabelField);
        // A size field left in the config counts only while points are sized by it, in line with
        // what the scatter query selects.
        if (config.pointStyle == ScatterPointStyle::sizeByField)
            addIfSet(config.bubbleSizeField);
        fields << config.tooltipFields;
    } else {
        fields << config.categoryField << config.valueField;
        addIfSet(config.groupField);
        addIfSet(config.secondaryValueField);
    }
    // The required fields and the tooltip fields were added unchecked, so blank ones are dropped
    // here. Repeats stay: a field used both as X and as a tooltip is listed twice.
    fields.removeIf([](const QString &field) { return isBlank(field); });
    return fields;
}

// Gives the query text for the metadata without running it. A config that cannot be turned into a
// query yields none, so a description with a null query is still possible where a throw would stop
// the export.
std::optional<QString> queryForConfig(const VisualizationConfig &config) {
    try {
        if (config.chartType == VisualizationChartType::scatter)
            return ScatterQueryBuilder::build(config, ScatterQueryBuilder::exportLimit);
        if (!config.hasRequiredFields())
            return std::nullopt;
        return PieAggregationQueryBuilder::build(config);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

Json buildKtoPngMetadataJson(const VisualizationConfig &config, const std::optional<VisualizationRecord> &record,
                             const QDateTime &exportTime, const PngMetadataSources &sources) {
    // Stays null without a record; each use below tests it before reading the flow's details.
    const VisualizationCreationSource *origin = record ? &record->creationSource : nullptr;
    Json flow = Json::object();
    flow["flowId"] = jsonOptional(origin ? trimmedOrNull(origin->flowId) : std::nullopt);
    flow["flowName"] = jsonOptional(origin ? trimmedOrNull(origin->flowName) : std::nullopt);
    // The caller's task is used only when the record has none at all. A blank task id in the
    // record still takes precedence and is written as null.
    flow["taskId"] = jsonOptional(trimmedOrNull(origin && origin->taskId ? origin->taskId : sources.sourceTaskId));
    flow["taskName"] =
        jsonOptional(trimmedOrNull(origin && origin->taskName ? origin->taskName : sources.sourceTaskName));
    // Indexed by the integer value of the creation source's type, so the strings must keep the
    // order of that enum and grow with it.
    static const char *const types[] = {"manual", "flow", "script"};
    flow["creationSourceType"] = origin ? Json(types[int(origin->type)]) : Json(nullptr);

    Json fields = Json::array();
    for (const QString &field : selectedFieldsForConfig(config))
        fields.push_back(toStd(field));
    Json j = Json::object();
    j["ktoVersion"] = "1.4.0";
    j["application"] = "Korvel Zivavador";
    j["exportDateTime"] = isoUtc(exportTime);
    j["visualizationName"] = toStd(displayName(config, record, sources.visualizationName));
    j["title"] = toStd(config.resolvedTitle());
    j["subtitle"] = jsonOptional(config.subtitle);
    j["visualizationType"] = toStd(visualizationChartTypeId(config.chartType));
    j["visualizationTypeDisplay"] = toStd(visualizationChartTypeLabel(config.chartType));
    j["visualizationId"] = toStd(record ? record->visualizationId : QString());
    j["settings"] = config.toJson();
    j["sourceTable"] = jsonOptional(sources.sourceTable);
    // A given table id wins over the record's even when empty; without either the value is an
    // empty string, not null.
    j["sourceTableId"] = toStd((sources.sourceTableId ? *sources.sourceTableId
                                : record              ? record->sourceTableId
                                                      : QString())
                                   .trimmed());
    j["sourceFlow"] = flow;
    j["query"] = jsonOptional(sources.query);
    j["selectedFields"] = fields;
    j["filters"] = Json{{"excludeBlankCategories", config.excludeBlankCategories}};
    j["sorting"] = Json{{"sortDescending", config.sortDescending}};
    j["recordCount"] = sources.recordCount;
    j["createdDate"] = isoUtc(record ? record->createdDate : std::nullopt);
    j["modifiedDate"] = isoUtc(record ? record->modifiedDate : std::nullopt);
    return j;
}

QStringList buildVisualizationPngFooterLines(const VisualizationConfig &config,
                                             const std::optional<VisualizationRecord> &record,
                                             const QDateTime &exportTime, const QString &sourceTableName,
                                             const QString &sourceTaskName,
                                             const std::optional<QString> &visualizationName) {
    // The title steps in for an empty name, so the footer's bold first line is not left blank when
    // the chart has a title.
    QString name = displayName(config, record, visualizationName);
    if (name.isEmpty())
        name = config.resolvedTitle();
    QString source;
    const std::optional<QString> flowName = record ? trimmedOrNull(record->creationSource.flowName) : std::nullopt;
    // A flow name in the record outranks the table name. Unlike in the metadata, a blank task name
    // in the record falls back to the caller's, and if that is blank too, the line ends after the
    // flow name without the dot.
    if (flowName) {
        const QString task = (record->creationSource.taskName && !isBlank(*record->creationSource.taskName)
                                  ? *record->creationSource.taskName
                                  : sourceTaskName)
                                 .trimmed();
        source = QStringLiteral("Source: ") + *flowName + (task.isEmpty() ? QString() : QStringLiteral(" · ") + task);
    } else if (!isBlank(sourceTableName)) {
        source = QStringLiteral("Source table: ") + sourceTableName;
    } else {
        source = QStringLiteral("Source: (unknown)");
    }
    return {name, source,
            QStringLiteral("Created: ") + exportTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QStringLiteral("Created with Korvel Zivavador")};
}

QImage VisualizationPngExporter::render(const VisualizationConfig &config, const ChartData &data,
                                        const ChartTheme &theme, const QStringList &footerLines) {
    markFontsUsed();
    const int height = footerLines.isEmpty() ? surfaceHeight : surfaceHeightWithFooter;
    // The image is allocated in device pixels, 1920 x 1440 or 1920 x 1680 with a footer. Once its
    // pixel ratio is set, the painter works in logical units, so all coordinates below stay within
    // 960 x 720 or 960 x 840.
    QImage image(int(surfaceWidth * pixelRatio), int(height * pixelRatio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(theme.surface);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF inner(20, 20, surfaceWidth - 40, height - 40);
    QFont first = theme.small;
    first.setPixelSize(14);
    first.setWeight(QFont::Bold);
    double footerHeight = 0;
    if (!footerLines.isEmpty()) {
        // The fixed part is a gap of 12, a divider of 1 and a gap of 10. The loop adds the line
        // heights with 4 between lines but none after the last; two lines of 17 would give 23 + 17
        // + 4 + 17 = 61. The drawing below must use the same numbers, or the text leaves its
        // strip.
        footerHeight = 12 + 1 + 10;
        for (int i = 0; i < footerLines.size(); ++i)
            footerHeight += QFontMetricsF(i == 0 ? first : theme.small).height() + (i + 1 < footerLines.size() ? 4 : 0);
    }
    // The chart gets what the footer leaves of the inner area, which is why the footer is measured
    // before anything is drawn.
    ChartRenderer::paint(painter, QRectF(inner.left(), inner.top(), inner.width(), inner.height() - footerHeight),
                         config, data, theme);
    if (!footerLines.isEmpty()) {
        double y = inner.bottom() - footerHeight + 12;
        QColor divider = theme.onSurface;
        divider.setAlphaF(0.25f);
        painter.fillRect(QRectF(inner.left(), y, inner.width(), 1), divider);
        y += 1 + 10;
        for (int i = 0; i < footerLines.size(); ++i) {
            const QFont &f = i == 0 ? first : theme.small;
            const double h = QFontMetricsF(f).height();
            painter.setFont(f);
            painter.setPen(theme.onSurface);
            // A line wider than the surface is cut with an ellipsis, since the measured height
            // allows one row for each line.
            painter.drawText(QRectF(inner.left(), y, inner.width(), h),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             QFontMetricsF(f).elidedText(footerLines[i], Qt::ElideRight, inner.width()));
            y += h + 4;
        }
    }
    // Painting is ended explicitly so that the image is no longer an active paint device when it
    // is returned.
    painter.end();
    return image;
}

QString VisualizationPngExporter::safeFileStem(const QString &title) {
    QString stem = title.trimmed();
    if (stem.isEmpty())
        stem = QStringLiteral("visualization");
    static const QRegularExpression reserved(QStringLiteral("[<>:\"/\\\\|?*]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Reserved characters go first, then runs of whitespace, line breaks included, shrink to one
    // space: "Sales / Region" becomes "Sales _ Region".
    stem.replace(reserved, QStringLiteral("_"));
    stem = stem.replace(blanks, QStringLiteral(" ")).trimmed();
    if (stem.isEmpty())
        stem = QStringLiteral("visualization");
    // The cut at 80 can fall just after a space, so the stem is trimmed once more.
    return stem.left(80).trimmed();
}

QString VisualizationPngExporter::withPngExtension(const QString &path) {
    // Only the comparison is lowercased, so "Chart.PNG" is returned as it is and "chart.v2"
    // becomes "chart.v2.png".
    return path.toLower().endsWith(QLatin1String(".png")) ? path : path + QStringLiteral(".png");
}

QString VisualizationPngExporter::suggestedSavePath(const QString &projectPath, const QString &fileName) {
    QString folder;
    // The path is tested first because an empty one would resolve to the process's working folder.
    // A project folder that no longer exists falls through to the documents folder, and the home
    // folder is the last resort.
    if (!projectPath.trimmed().isEmpty())
        folder = QFileInfo(projectPath.trimmed()).absolutePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(fileName);
}

void writeFileAtomically(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(("Could not write " + path + ": " + file.errorString()).toStdString());
    // A short write stops before the commit, and QSaveFile then discards its temporary file, so a
    // file already at the path keeps its old content.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(("Could not write " + path + ": " + file.errorString()).toStdString());
}

namespace {

QByteArray encodePng(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An image format plugin can fail without throwing, so both the return value and the byte
    // count are tested before the bytes are used.
    if (!image.save(&buffer, "PNG") || bytes.isEmpty())
        throw std::runtime_error("Failed to encode PNG");
    return bytes;
}

void exportChart(const VisualizationPngExporter::Request &request, const VisualizationConfig &config,
                 const ChartData &data, const std::optional<QString> &query, int recordCount) {
    // Taken once, so the footer and the metadata name the same moment.
    const QDateTime exportTime = QDateTime::currentDateTime();
    const QStringList footer =
        request.footer
            ? buildVisualizationPngFooterLines(config, request.record, exportTime, request.sourceTableName,
                                               request.sourceTaskName.value_or(QString()), request.visualizationName)
            : QStringList();
    const QImage image = VisualizationPngExporter::render(config, data, request.theme, footer);
    PngMetadataSources sources{query,
                               recordCount,
                               request.sourceTableName,
                               request.sourceTableId,
                               request.sourceTaskId,
                               request.sourceTaskName,
                               request.visualizationName};
    const Json metadata = buildKtoPngMetadataJson(config, request.record, exportTime, sources);
    writeFileAtomically(request.outputPath, embedPngItXtChunk(encodePng(image), fromStd(metadata.dump())));
}

} // namespace

// The rows are drawn as given. The query text is rebuilt from the config for the metadata and is
// not run again.
void VisualizationPngExporter::saveCategoryToPath(const Request &request, const QList<ChartResultRow> &rows) {
    ChartData data;
    data.rows = rows;
    exportChart(request, request.config, data, queryForConfig(request.config), int(rows.size()));
}

void VisualizationPngExporter::saveScatterToPath(DuckDbManager &manager, const Request &request,
                                                 const QList<ScatterPoint> &previewPoints,
                                                 const std::optional<ScatterTrendStats> &previewTrend) {
    ChartData data;
    std::optional<QString> ran;
    try {
        const QString query = ScatterQueryBuilder::build(request.config, ScatterQueryBuilder::exportLimit);
        data.points = ScatterQueryBuilder::parseRows(manager.query(query), request.config);
        // Set only after the rows have been read, so a failure earlier in the block leaves it
        // empty and the query text is rebuilt below.
        ran = query;
        data.trend = ScatterTrendStats::fromPoints(data.points);
    } catch (const std::exception &) {
        // The picture of what the editor already shows is still worth writing.
        data.points = previewPoints;
        data.trend = previewTrend;
    }
    // A query that succeeds with no usable points ends here too, without trying the preview. So
    // does a failed query when no preview was passed, and the caller then sees this message
    // instead of the database's.
    if (data.points.isEmpty())
        throw std::runtime_error("No valid points to export for scatter PNG.");
    // Reaching the limit is taken as a sign that the table may hold more points than were drawn.
    data.pointLimitReached = data.points.size() >= ScatterQueryBuilder::exportLimit;
    // The copy takes the correlation figures of the points being drawn, so stored figures from
    // other data reach neither the picture nor the metadata. Without a trend both are cleared.
    VisualizationConfig config = request.config;
    config.correlationCoefficient = data.trend ? std::optional(data.trend->r) : std::nullopt;
    config.rSquared = data.trend ? std::optional(data.trend->rSquared) : std::nullopt;
    exportChart(request, config, data, ran ? ran : queryForConfig(config), int(data.points.size()));
}

void VisualizationPngExporter::saveFromConfigToPath(DuckDbManager &manager, const Request &request) {
    if (request.config.chartType == VisualizationChartType::scatter) {
        saveScatterToPath(manager, request);
        return;
    }
    // Nothing is caught here: an incomplete config or a failed query throws to the caller before a
    // file is written. Exact values are asked for as text so that parseRows can keep their digits
    // beside the double.
    const QString query = PieAggregationQueryBuilder::build(request.config);
    saveCategoryToPath(request, PieAggregationQueryBuilder::parseRows(manager.query(query, {}, ExactValues::asText)));
}

} // namespace kto
