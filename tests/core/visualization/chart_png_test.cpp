/*
 * Draws charts and Benford pictures from small DuckDB tables, then checks the pixels, the metadata
 * text inside the PNG and the EXPORT TO PNG command. A JSON definition becomes a config, the
 * config a query, the query's rows the chart data, and the renderer turns these into an image that
 * is compared with a stored picture. The export tests go on to write a file into the fixture's
 * folder and read it back with Qt. Chunks and checksums are recomputed here by separate code, so a
 * mistake in the writer cannot hide itself. With the update variable set, reference pictures are
 * written instead of compared.
 */
#include "interpreter/script_failure.h"
#include "interpreter/sql_executor.h"
#include "visualization/benford_results.h"
#include "visualization/chart_layout.h"
#include "visualization/export_to_png_service.h"
#include "visualization/visualization_png_exporter.h"

#include "../project/project_fixture.h"
#include "support/test_paths.h"
#include "text/json.h"
#include "commands/kto_application_command_runner.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace kto {
namespace {

// Reference pictures live in tests/fixtures/visualization. They are rewritten only on purpose: run the
// tests with KTO_UPDATE_CHART_REFERENCES=1 after a deliberate change to the drawing, look at the new
// pictures, and commit them.
// The metadata text of a written picture; Qt's reader sees text chunks after the image data once it
// has read the image.
struct Written {
    QSize size;
    // Null when the picture carries no text under the keyword; the Benford test relies on this to
    // tell a picture without metadata from one with it.
    Json metadata;
};

Written readPicture(const QString &path) {
    QImage image(path);
    // An image that failed to load has no text either, so it ends up with null metadata and an
    // empty size, and the size checks of the callers report it.
    const QString text = image.text("KTO_Metadata");
    return {image.size(), text.isEmpty() ? Json() : Json::parse(toStd(text))};
}

// Only the value 1 switches to writing; an unset variable or text that is no number reads as 0 and
// leaves the tests comparing.
bool updatingReferences() { return qEnvironmentVariableIntValue("KTO_UPDATE_CHART_REFERENCES") == 1; }

QString referencePath(const QString &name) { return test::fixturesDir() + "/visualization/" + name + ".png"; }

// Share of pixels that differ noticeably, so font hinting and antialiasing may vary a little.
double differingShare(const QImage &a, const QImage &b) {
    // A different size counts as wholly different, which lies above every threshold used here. The
    // loop below also needs equal sizes, because it reads both pictures with the width and height
    // of the first.
    if (a.size() != b.size())
        return 1;
    // Both pictures are brought to 32 bits a pixel first, since the scan lines below are read as
    // QRgb values and a loaded PNG may have another format.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // The largest difference among red, green and blue decides; alpha is left out. Taking
            // the maximum rather than the sum keeps a small shift in all three channels from
            // adding up to a visible one.
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col]))});
            // A channel going from 200 to 152 differs by 48 and still passes; 200 to 151 counts as
            // a differing pixel.
            if (d > 48)
                ++differing;
        }
    }
    // For a 1920 by 1440 chart, which has 2,764,800 pixels, the limit of 0.004 used below allows
    // 11,059 differing pixels.
    return double(differing) / (double(x.width()) * x.height());
}

// Looks at every second pixel of every second row, a quarter of the picture, for an exact match of
// red, green and blue. It suits filled shapes: a line one pixel wide on an odd row goes unseen,
// and a colour blended by antialiasing does not match.
bool containsColor(const QImage &image, QRgb color) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < argb.height(); row += 2)
        for (int col = 0; col < argb.width(); col += 2)
            if ((argb.pixel(col, row) & 0xFFFFFF) == (color & 0xFFFFFF))
                return true;
    return false;
}

// A project table every chart kind can draw from.
class ChartPngTest : public testing::ProjectFixture {
protected:
    // The base fixture must be set up before the table is made. The seven rows hold four distinct
    // regions, which is where the record count of 4 in the export tests comes from, and one NULL
    // group gives the scatter chart a point without a group.
    void SetUp() override {
        ProjectFixture::SetUp();
        manager.execute(R"(CREATE TABLE sales AS SELECT * FROM (VALUES
            ('North', 'Jan', '2023', 120.0, 80.0, 1.0, 2.0, 5.0, 'A'),
            ('North', 'Feb', '2023', 150.0, 90.0, 2.0, 3.5, 9.0, 'A'),
            ('South', 'Jan', '2023', 90.0, 60.0, 3.0, 3.0, 2.0, 'B'),
            ('South', 'Feb', '2024', 60.0, 70.0, 4.0, 5.5, 14.0, 'B'),
            ('East', 'Mar', '2024', 200.0, 120.0, 5.0, 6.0, 7.0, 'C'),
            ('West', 'Mar', '2023', 45.0, 30.0, 6.0, 7.5, 11.0, 'C'),
            ('West', 'Jan', '2024', 75.0, 40.0, 7.0, 7.0, 3.0, NULL)
        ) t(Region, Month, Year, Amount, Cost, X, Y, Size, Grp))");
    }

    // Takes the same way from config to data for all chart kinds but scatter: those are aggregated
    // into rows, while scatter reads single points. The config is handed to the scatter parser as
    // well, because it names the tooltip fields and the bubble size field that belong to the
    // points.
    ChartData dataFor(const VisualizationConfig &config) {
        ChartData data;
        if (config.chartType == VisualizationChartType::scatter) {
            data.points =
                ScatterQueryBuilder::parseRows(manager.query(ScatterQueryBuilder::build(config, 5000)), config);
            // The trend is worked out from the points just read, so it must follow them; it stays
            // empty when they allow no line, for instance when all x values are equal.
            data.trend = ScatterTrendStats::fromPoints(data.points);
        } else {
            data.rows = PieAggregationQueryBuilder::parseRows(manager.query(PieAggregationQueryBuilder::build(config)));
        }
        return data;
    }

    // The table name is the fallback for definitions that name no source table, as is the case for
    // those in this file.
    static VisualizationConfig chart(const char *json) {
        return VisualizationConfig::fromJson(Json::parse(json), "sales");
    }
};

TEST_F(ChartPngTest, EveryChartKindMatchesItsReferencePicture) {
    struct Case {
        const char *name;
        const char *json;
        bool dark;
    };
    // The name is both the reference picture's file name and the label in failure messages, so
    // renaming a case means renaming its picture. Together the cases cover the five other chart
    // types and options such as a second value, bubbles and the dark theme.
    const Case cases[] = {
        {"bar",
         R"({"chartType":"bar","categoryField":"Region","valueField":"Amount","showValue":true,"subtitle":"By region"})",
         false},
        {"column", R"({"chartType":"column","categoryField":"Region","valueField":"Amount","aggregation":"avg"})",
         false},
        {"line", R"({"chartType":"line","categoryField":"Month","valueField":"Amount","groupField":"Year",
                    "secondaryValueField":"Cost","lineStyle":"straight"})",
         false},
        {"area", R"({"chartType":"area","categoryField":"Month","valueField":"Amount","lineStyle":"smooth"})", false},
        {"pie", R"({"chartType":"pie","categoryField":"Region","valueField":"Amount","showValue":true})", false},
        {"donut_dark", R"({"chartType":"pie","categoryField":"Region","valueField":"Amount","donutHole":true})", true},
        {"scatter", R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y","groupField":"Grp","trendLine":"linear",
                       "showTrendStats":true,"pointLabelField":"Region","showPointLabels":true})",
         false},
        {"bubble_dark", R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y","pointStyle":"sizeByField",
                           "bubbleSizeField":"Size","showZeroBaseline":true,"yAxisNumberFormat":"integer","pointOpacity":1})",
         true},
    };
    for (const Case &c : cases) {
        const VisualizationConfig config = chart(c.json);
        const QImage image = VisualizationPngExporter::render(config, dataFor(config),
                                                              c.dark ? ChartTheme::dark() : ChartTheme::light());
        // Stops the test at a wrong size, before update mode could store a picture of that size as
        // the new reference.
        ASSERT_EQ(image.size(), QSize(1920, 1440)) << c.name;
        // The first palette colour must appear in both themes. This also guards update mode, where
        // a chart that drew nothing but its message would otherwise be noticed only by eye.
        EXPECT_TRUE(containsColor(image, chartPaletteColor(0))) << c.name;
        // Writing replaces comparing: the folder is made if needed, the picture saved, and the
        // loop goes on to the next case without reading a reference.
        if (updatingReferences()) {
            QDir().mkpath(QFileInfo(referencePath(c.name)).path());
            ASSERT_TRUE(image.save(referencePath(c.name))) << c.name;
            continue;
        }
        const QImage reference(referencePath(c.name));
        // A reference that cannot be loaded is a failure, not a skipped case, so a new chart kind
        // cannot pass before its picture has been stored.
        ASSERT_FALSE(reference.isNull()) << "missing reference " << referencePath(c.name).toStdString()
                                         << " (run with KTO_UPDATE_CHART_REFERENCES=1 to write it)";
        EXPECT_LT(differingShare(image, reference), 0.004) << c.name;
    }
}

// Sums past 15 digits through the chart's own query: each label reads the sum digit for digit.
TEST_F(ChartPngTest, LabelsOfWideSumsReadTheQuerysDigits) {
    // DECIMAL(38, 2) keeps the sums exact. A double holds about 15 to 17 significant digits, and
    // the sum for N has 22.
    manager.execute("CREATE TABLE ledger (region VARCHAR, amount DECIMAL(38, 2))");
    manager.execute("INSERT INTO ledger VALUES ('N', 49382716055020752288.42), ('N', 49382716055020752288.43), "
                    "('S', 123456789012345678.99), ('S', 0.01)");
    const VisualizationConfig config = VisualizationConfig::fromJson(
        Json::parse(R"({"chartType": "column", "categoryField": "region", "valueField": "amount",
                        "aggregation": "sum", "showValue": true})"),
        "ledger");
    // The chart query takes a shared stop handle next to its SQL; this test passes a fresh one and
    // lets the query run to its end.
    auto stop = std::make_shared<DuckDbManager::ChartQueryStop>();
    const QList<ChartResultRow> rows =
        PieAggregationQueryBuilder::parseRows(manager.chartQuery(PieAggregationQueryBuilder::build(config), stop));
    QStringList labels;
    for (const ChartResultRow &row : rows)
        labels.append(row.category + " " + formatChartValue(row));
    // Sorting the finished labels makes the comparison independent of the order in which the query
    // returns the regions.
    labels.sort();
    // The two N amounts end in .42 and .43 and add up to .85. The S amounts, .99 and .01, add up
    // to a whole number, and the label then shows no decimals.
    EXPECT_EQ(labels.join(" | ").toStdString(), "N 98,765,432,110,041,504,576.85 | S 123,456,789,012,345,679");
}

TEST_F(ChartPngTest, EmptyResultsSayWhyNothingIsDrawn) {
    // The definition has its required fields but the data is empty, so the message comes from the
    // missing rows.
    const QImage empty = VisualizationPngExporter::render(
        chart(R"({"chartType":"bar","categoryField":"R","valueField":"A"})"), {}, ChartTheme::light());
    // Only the message: no palette colour anywhere.
    EXPECT_FALSE(containsColor(empty, chartPaletteColor(0)));
    // A column chart without fields and without data must look nearly the same as the bar chart
    // above: the message depends neither on the chart kind nor on the fields.
    EXPECT_LT(differingShare(
                  empty, VisualizationPngExporter::render(chart(R"({"chartType":"column"})"), {}, ChartTheme::light())),
              0.001);
}

// Walks the chunks independently of the writer.
struct Chunk {
    QByteArray type;
    QByteArray data;
    // The checksum as stored in the file; the test compares it with one computed here.
    quint32 crc = 0;
};

// Expects a well formed PNG: the lengths are taken from the file and not checked against its end.
// Loose bytes fewer than 12 at the end are ignored.
QList<Chunk> chunksOf(const QByteArray &png) {
    QList<Chunk> chunks;
    // The first 8 bytes are the PNG signature and belong to no chunk.
    qsizetype offset = 8;
    // PNG numbers are big endian. Going through quint8 first matters where char is signed: a byte
    // of 0x89 would otherwise be widened as a negative number and fill the upper bits with ones.
    auto be = [&](qsizetype at) {
        return (quint32(quint8(png[at])) << 24) | (quint32(quint8(png[at + 1])) << 16) |
               (quint32(quint8(png[at + 2])) << 8) | quint32(quint8(png[at + 3]));
    };
    // A chunk takes at least 12 bytes, 4 each for length, type and checksum; the stored length
    // counts the data alone.
    while (offset + 12 <= png.size()) {
        const quint32 length = be(offset);
        chunks.append({png.mid(offset + 4, 4), png.mid(offset + 8, length), be(offset + 8 + length)});
        // The header chunk has 13 bytes of data, so from offset 8 the walk goes on at 8 + 13 + 12
        // = 33.
        offset += length + 12;
    }
    return chunks;
}

// The CRC-32 that PNG uses, computed bit by bit without a table: it starts with all bits set,
// shifts right with the reflected polynomial and inverts the result at the end.
quint32 bitwiseCrc(const QByteArray &bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

TEST_F(ChartPngTest, MetadataChunkStandsBeforeTheEndAndReadsBack) {
    QImage tiny(2, 2, QImage::Format_ARGB32);
    tiny.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        tiny.save(&buffer, "PNG");
    }
    // Characters outside ASCII make the UTF-8 form longer than the string, so a chunk length taken
    // from the number of characters would be caught.
    const QString text = QStringLiteral(R"({"title":"Umsätze – 東京"})");
    const QByteArray embedded = embedPngItXtChunk(png, text);
    // The 29 extra bytes are 12 for length, type and checksum, 12 for the keyword KTO_Metadata and
    // 5 zero bytes.
    EXPECT_EQ(embedded.size(), png.size() + 29 + text.toUtf8().size());
    // The end chunk has no data and is exactly 12 bytes long, so it must still close the file
    // unchanged.
    EXPECT_EQ(embedded.right(12), png.right(12));
    const QList<Chunk> chunks = chunksOf(embedded);
    // The next line counts back from the end, so the list must be long enough first.
    ASSERT_GE(chunks.size(), 3);
    const Chunk &meta = chunks[chunks.size() - 2];
    EXPECT_EQ(meta.type, "iTXt");
    // The five zero bytes are the end of the keyword, the compression flag (off), the compression
    // method, and the ends of an empty language tag and an empty translated keyword.
    EXPECT_EQ(meta.data, QByteArray("KTO_Metadata") + QByteArray(5, '\0') + text.toUtf8());
    // A PNG checksum covers the chunk type and the data, but not the length.
    EXPECT_EQ(meta.crc, bitwiseCrc("iTXt" + meta.data));
    EXPECT_EQ(chunks.last().type, "IEND");
    // A PNG reader finds the text under its keyword.
    QImage read;
    ASSERT_TRUE(read.loadFromData(embedded, "PNG"));
    EXPECT_EQ(read.text("KTO_Metadata"), text);

    // Input that cannot take the chunk comes back byte for byte as it was, without an exception,
    // so a caller still has its picture. The same holds for the three cases that follow.
    EXPECT_EQ(embedPngItXtChunk("not a png at all", text), QByteArray("not a png at all"));
    EXPECT_EQ(embedPngItXtChunk(png.left(png.size() - 12), text), png.left(png.size() - 12)); // no IEND
    // PNG limits a keyword to 79 bytes, so 80 is the first length that is refused.
    EXPECT_EQ(embedPngItXtChunk(png, text, QString(80, QLatin1Char('k'))), png);
    EXPECT_EQ(embedPngItXtChunk(png, text, QString()), png);
}

TEST_F(ChartPngTest, ExportWritesFooterAndMetadata) {
    // The blank second value field must count as not set; the selected fields checked below list
    // the other three only.
    VisualizationConfig config =
        chart(R"({"chartType":"bar","categoryField":"Region","valueField":"Amount","groupField":"Year",
        "secondaryValueField":"  "})");
    // The origin knows a flow name but no task name. The exported source combines it with the task
    // name from the request, and the spaces around the flow name are trimmed.
    VisualizationCreationSource origin;
    origin.type = VisualizationCreationSourceType::flow;
    origin.flowName = " Nightly ";
    const VisualizationRecord record =
        VisualizationRecord::fromConfig(config, "99", "sales", "sales", origin,
                                        QDateTime(QDate(2024, 5, 1), QTime(8, 0), QTimeZone::utc()), std::nullopt);
    VisualizationPngExporter::Request request;
    request.config = config;
    request.record = record;
    request.footer = true;
    request.outputPath = dir.filePath("bar.png");
    request.sourceTableName = "sales";
    request.sourceTableId = "sales";
    request.sourceTaskName = "Task 7";
    VisualizationPngExporter::saveFromConfigToPath(manager, request);

    const Written bar = readPicture(request.outputPath);
    // The footer adds 240 pixels below the chart, 1440 + 240 = 1680, rather than taking room from
    // the drawing.
    EXPECT_EQ(bar.size, QSize(1920, 1680));
    const Json &metadata = bar.metadata;
    // The chart has no title of its own, so the name is formed from the value and category fields.
    EXPECT_EQ(metadata["visualizationName"], "Amount by Region");
    EXPECT_EQ(metadata["visualizationId"], "99");
    EXPECT_EQ(metadata["visualizationTypeDisplay"], "Bar");
    // Counts the rows of the chart's query, one for each of the four regions, not the seven rows
    // of the table. The group field does not split them, because bar charts ignore it in the
    // query.
    EXPECT_EQ(metadata["recordCount"], 4);
    EXPECT_EQ(metadata["selectedFields"], Json::parse(R"(["Region","Amount","Year"])"));
    EXPECT_EQ(metadata["sourceFlow"],
              Json::parse(R"({"flowId":null,"flowName":"Nightly","taskId":null,"taskName":"Task 7",
        "creationSourceType":"flow"})"));
    EXPECT_EQ(metadata["createdDate"], "2024-05-01T08:00:00.000Z");
    EXPECT_TRUE(metadata["modifiedDate"].is_null());
    EXPECT_EQ(fromStd(metadata["query"]), PieAggregationQueryBuilder::build(config));
    EXPECT_EQ(metadata["settings"], config.toJson());
    // The keys keep the order in which they were written; sorted by name, createdDate would come
    // before ktoVersion.
    EXPECT_EQ(metadata.begin().key(), "ktoVersion");

    const QStringList footer =
        buildVisualizationPngFooterLines(config, record, QDateTime::currentDateTime(), "sales", "Task 7", {});
    EXPECT_EQ(footer[1], "Source: Nightly · Task 7");
    EXPECT_EQ(footer[3], "Created with Korvel Zivavador");
    // Without a record the source falls back to the table name, and a blank one becomes the
    // placeholder.
    EXPECT_EQ(buildVisualizationPngFooterLines(config, std::nullopt, QDateTime::currentDateTime(), " ", "", {})[1],
              "Source: (unknown)");
    // An empty title passed as the last argument does not blank the first line; the chart's own
    // title stands in.
    EXPECT_EQ(buildVisualizationPngFooterLines(config, std::nullopt, QDateTime::currentDateTime(), "sales", "",
                                               QString(""))[0],
              "Amount by Region");

    // Scatter: two points with equal x give no trend, so the exported settings carry no correlation.
    manager.execute("CREATE TABLE pair AS SELECT * FROM (VALUES (1.0, 2.0), (1.0, 3.0)) t(X, Y)");
    // The copy keeps the table names of the first request, yet the export reads the table pair:
    // the config's source table decides what is queried.
    VisualizationPngExporter::Request scatter = request;
    scatter.config = VisualizationConfig::fromJson(
        Json::parse(R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y","correlationCoefficient":0.5})"),
        "pair");
    // Without a record the metadata still has the id key, with an empty text as its value.
    scatter.record.reset();
    scatter.footer = false;
    scatter.outputPath = dir.filePath("scatter.png");
    VisualizationPngExporter::saveFromConfigToPath(manager, scatter);
    const Written scatterPicture = readPicture(scatter.outputPath);
    EXPECT_EQ(scatterPicture.size, QSize(1920, 1440));
    const Json &scatterMeta = scatterPicture.metadata;
    // The definition came in with a stored 0.5. The export replaces it by what the points give, so
    // an outdated number does not reach the file.
    EXPECT_TRUE(scatterMeta["settings"]["correlationCoefficient"].is_null());
    EXPECT_EQ(scatterMeta["recordCount"], 2);
    // The export sets its own limit of 50000 points, ten times the 5000 the fixture uses.
    EXPECT_TRUE(fromStd(scatterMeta["query"]).endsWith("LIMIT 50000"));
    EXPECT_EQ(scatterMeta["visualizationId"], "");

    // The columns exist, so the query itself succeeds and the export fails for lack of points
    // alone.
    manager.execute("CREATE TABLE nothing (X DOUBLE, Y DOUBLE)");
    scatter.config.sourceTable = "nothing";
    try {
        VisualizationPngExporter::saveFromConfigToPath(manager, scatter);
        ADD_FAILURE() << "exported a chart without points";
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "No valid points to export for scatter PNG.");
    }
    // The colon, the slash and the angle brackets each become one underscore, while spaces stay.
    EXPECT_EQ(VisualizationPngExporter::safeFileStem("Sales: Q1/Q2 <final>"), "Sales_ Q1_Q2 _final_");
    EXPECT_EQ(VisualizationPngExporter::safeFileStem("   "), "visualization");
    EXPECT_EQ(VisualizationPngExporter::safeFileStem(QString(100, QLatin1Char('a'))).size(), 80);
    // An extension is recognised whatever its case and left as written, so no second one is added.
    EXPECT_EQ(VisualizationPngExporter::withPngExtension("c.PNG"), "c.PNG");
    EXPECT_EQ(VisualizationPngExporter::withPngExtension("c"), "c.png");

    // The save dialog starts beside the project, whatever the process's working folder.
    QTemporaryDir projects;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    struct StartCase {
        QString projectPath;
        QString expected;
    } starts[] = {
        {projects.filePath("Sales.kto"), projects.filePath("Chart.png")},
        {"  " + projects.filePath("Sales.kto") + " ", projects.filePath("Chart.png")},
        {"", QDir(documents).filePath("Chart.png")},
        {projects.filePath("gone/Sales.kto"), QDir(documents).filePath("Chart.png")}, // folder removed since
    };
    // The project's folder is used when it exists, after trimming the path. With no project, or
    // with a folder that is gone, the documents folder takes its place.
    for (const StartCase &c : starts)
        EXPECT_EQ(VisualizationPngExporter::suggestedSavePath(c.projectPath, "Chart.png"), c.expected)
            << c.projectPath.toStdString();
}

// Builds the command in the shape the parser expects: a comment, the command line, the JSON over
// several lines and a semicolon on its own line.
QString command(const Json &payload) { return "-- Export\nEXPORT TO PNG\n" + fromStd(payload.dump(2)) + "\n;"; }

TEST_F(ChartPngTest, ExportToPngCommandChecksBeforeItMakesFolders) {
    const Json chartJson = Json::parse(R"({"chartType":"pie","categoryField":"Region","valueField":"Amount"})");
    // Two levels that do not exist yet: a refused command must leave both unmade, and the accepted
    // one at the end must make them.
    const QString folder = dir.filePath("out/deeper");
    Json payload = {{"path", toStd(folder + "/chart.png")},
                    {"kind", "visualization"},
                    {"sourceTable", "sales"},
                    {"config", chartJson},
                    {"sourceTaskId", "t1"},
                    {"sourceTaskName", "Chart task"},
                    {"includeMetadataFooter", true}};
    // Runs the service directly, without the interpreter, and turns the outcome into text so that
    // a command that wrongly succeeds shows up as a plain mismatch.
    auto failure = [&](const Json &p) {
        try {
            ExportToPngService::execute(command(p), manager);
            return QStringLiteral("succeeded");
        } catch (const std::exception &error) {
            return failureText(error);
        }
    };
    struct Case {
        Json payload;
        QString error;
    };
    // Each variant starts as a copy of the valid payload and changes one thing, so an error can be
    // traced to that change.
    Json otherDb = payload, unknown = payload, incomplete = payload, noPath = payload, benford = payload,
         drive = payload, driveSlash = payload, share = payload;
    drive["path"] = "C:\\out\\chart.png";
    driveSlash["path"] = "d:/reports/chart.png";
    share["path"] = "\\\\server\\share\\chart.png";
    const QString home = QDir::homePath();
    const QString give =
        "names no folder on this system. Give a folder of this system, such as " + home + "/chart.png.";
    otherDb["dbPath"] = toStd(dir.filePath("other.kto"));
    // The message shows the kind in lower case: it is normalised before it is looked up.
    unknown["kind"] = "Histogram";
    incomplete.erase("config");
    noPath["path"] = "  ";
    // Only the kind changes, so the Benford settings such as the output table and the field are
    // absent.
    benford["kind"] = "benford";
    for (const Case &c :
         {Case{otherDb, "Bad state: EXPORT TO PNG can only read the open project database, not " +
                            dir.filePath("other.kto") + "."},
          Case{unknown, "Bad state: EXPORT TO PNG unknown kind \"histogram\"."},
          Case{incomplete, "Bad state: EXPORT TO PNG visualization payload is incomplete."},
          Case{benford, "Bad state: EXPORT TO PNG Benford payload is incomplete."},
          Case{noPath, "Bad state: EXPORT TO PNG is missing a target path."},
          // Paths of another system would become relative folders such as "C:" here.
          Case{drive, "Bad state: EXPORT TO PNG cannot write to C:\\out\\chart.png: a drive letter (\"C:\") " + give},
          Case{driveSlash,
               "Bad state: EXPORT TO PNG cannot write to d:/reports/chart.png: a drive letter (\"d:\") " + give},
          Case{share,
               "Bad state: EXPORT TO PNG cannot write to \\\\server\\share\\chart.png: a Windows network share " +
                   give}}) {
        EXPECT_EQ(failure(c.payload), c.error);
        // Checked after each case, so the first one that makes the folder too early is named in
        // the output.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out"))) << c.error.toStdString();
    }
    // Refusing another database must not create its file, which opening it could do.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("other.kto")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
    EXPECT_FALSE(QFileInfo::exists("C:")) << "a drive path wrote into a relative folder";

    // Through the interpreter, as a flow step runs it.
    const StatementContext context{std::nullopt, std::nullopt, "Visual Flow", 3, std::nullopt};
    KtoApplicationCommandRunner commands;
    Json same = payload;
    // Naming the database is allowed when it is the project that is already open.
    same["dbPath"] = toStd(path);
    const StatementOutcome outcome = SqlExecutor::executeCommand(command(same), manager, context, {nullptr, &commands});
    EXPECT_TRUE(outcome.success) << outcome.error.value_or("").toStdString();
    // The folders now exist, which shows that the refusals above came from the checks and not from
    // the target itself.
    const Written chartPicture = readPicture(folder + "/chart.png");
    EXPECT_EQ(chartPicture.size, QSize(1920, 1680));
    const Json &metadata = chartPicture.metadata;
    EXPECT_EQ(metadata["sourceFlow"]["taskId"], "t1");
    EXPECT_EQ(metadata["recordCount"], 4);
    // A run through the interpreter also leaves an entry in the project's command log.
    EXPECT_EQ(scalar("SELECT status || ' ' || result_summary FROM kto_meta.command_log ORDER BY 1 LIMIT 1").toString(),
              "success KTO EXPORT TO PNG completed");
}

TEST(ExportToPngPayload, ReadsTheGeneratedShapes) {
    // Covers what may surround the payload: a leading comment, Windows line ends, a lower case
    // command with further words on its line, JSON broken over lines, and a statement after the
    // semicolon.
    EXPECT_EQ(
        ExportToPngService::parsePayload("-- a\r\nexport to png ignored\r\n{\"path\":\r\n \"x\"}\r\n;\r\nSELECT 1"),
        Json::parse(R"({"path":"x"})"));
    // Without a semicolon the payload ends with its closing brace, and the following statement is
    // left alone.
    EXPECT_EQ(ExportToPngService::parsePayload("EXPORT TO PNG\n{\"a\":1}\nSELECT 2"), Json::parse(R"({"a":1})"));
    auto failure = [](const QString &text) {
        try {
            ExportToPngService::parsePayload(text);
            return QStringLiteral("parsed");
        } catch (const std::exception &error) {
            return failureText(error);
        }
    };
    EXPECT_EQ(failure("SELECT 1"), "FormatException: Expected command to start with EXPORT TO PNG");
    // A comment is not a payload; it is skipped, and nothing remains to parse.
    EXPECT_EQ(failure("EXPORT TO PNG\n-- only\n;"), "FormatException: EXPORT TO PNG is missing JSON payload");
    EXPECT_EQ(failure("EXPORT TO PNG\n[1]\n;"), "FormatException: EXPORT TO PNG payload must be a JSON object");
    EXPECT_TRUE(failure("EXPORT TO PNG\n{broken\n;").startsWith("FormatException: "));
}

TEST_F(ChartPngTest, BenfordResultsReadAndDraw) {
    // The digits are out of order and one row has no digit. Reading must sort the rows by digit
    // and drop that row, which leaves four.
    manager.execute(R"(CREATE TABLE benford AS SELECT * FROM (VALUES
        (2, 18, 17.6, 17.6, 0.0, 0.0, 'Low'), (1, 30, 30.5, 30.1, 0.4, 0.1, 'Low'),
        (3, 10, 8.0, 12.5, -4.5, 1.5, 'Medium'), (4, 12, 14.0, 9.7, 4.5, 2.0, 'High'),
        (NULL, 1, 1.0, 1.0, 1.0, 1.0, 'Low')
    ) t(digit, actual_count, actual_percent, expected_percent, difference_percent, chi_square_component, risk_flag))");
    manager.execute(
        "CREATE TABLE amounts AS SELECT * FROM (VALUES ('12'), ('0'), ('-4'), ('abc'), (NULL), ('7')) t(v)");
    const BenfordResults results = BenfordResults::read(manager, 1, "benford", "v", "amounts");
    ASSERT_EQ(results.rows.size(), 4);
    EXPECT_EQ(results.rows[0].digit, 1);
    // The sum of the actual counts, 30 + 18 + 10 + 12, taken from the result table and not from
    // the six source rows.
    EXPECT_EQ(results.summary.totalAnalyzed, 70);
    // Counted in the source table: of its six values 12 and 7 can be analysed, while 0, -4, abc
    // and NULL cannot.
    EXPECT_EQ(results.summary.excludedRows, 4);
    // Digit 3 deviates by -4.5 and digit 4 by 4.5, so the size counts and not the sign.
    EXPECT_EQ(results.summary.highestDeviationDigit, 3); // ties go to the lower digit
    // 0.1 + 0.0 + 1.5 + 2.0; the 1.0 of the row without a digit must not be in it.
    EXPECT_NEAR(results.summary.chiSquare, 3.6, 1e-9);
    EXPECT_EQ(results.summary.overallRisk, "High");
    // With no rows at all, 0 stands for no digit and the risk stays Low.
    const BenfordAnalysisSummary none = BenfordAnalysisSummary::fromRows({}, "t", "f", 5, 0);
    EXPECT_EQ(none.highestDeviationDigit, 0);
    EXPECT_EQ(none.overallRisk, "Low");
    EXPECT_EQ(none.leadingDigitCount, 3);

    QList<BenfordResultRow> two;
    for (int d = 10; d < 100; ++d)
        two.append({d, 1, d == 10 ? 6.5 : 0.5, 0.4, 0, 0, "Low"});
    // The tallest bar of 6.5 gets a fifth of headroom: 6.5 × 1.2 = 7.8.
    EXPECT_DOUBLE_EQ(benfordPercentAxisMax(two, 2), 7.8);
    EXPECT_DOUBLE_EQ(benfordPercentAxisMax(results.rows, 1), 40);
    two[0].actualPercent = 0.8;
    // 0.8 × 1.2 would be 0.96, but the axis for two digits does not end below 2.
    EXPECT_DOUBLE_EQ(benfordPercentAxisMax(two, 2), 2);
    EXPECT_DOUBLE_EQ(benfordDeviationAxisMax(two, 2), 1.2);
    QList<int> labelled;
    for (int i = 0; i < two.size(); ++i)
        if (benfordLabelled(two, i, 2))
            labelled << two[i].digit;
    EXPECT_EQ(labelled.first(), 10);
    // Every fifth number from 10 to 95 gives 18 labels, and the last bar is labelled although 99
    // is no multiple of five.
    EXPECT_EQ(labelled.size(), 18 + 1); // 10, 15, ..., 95 and 99

    const QImage picture = BenfordCharts::renderPicture(results, ChartTheme::light());
    EXPECT_EQ(picture.width(), 1840);
    EXPECT_TRUE(containsColor(picture, 0xFF1E88E5) && containsColor(picture, 0xFFE53935));

    Json payload = {{"path", toStd(dir.filePath("benford.png"))},
                    {"kind", "benford"},
                    {"sourceTable", "amounts"},
                    {"outputTable", "benford"},
                    {"field", "v"},
                    {"leadingDigitCount", "2"}};
    ExportToPngService::execute(command(payload), manager);
    const Written picturePng = readPicture(dir.filePath("benford.png"));
    // Two leading digits need far more bars, hence a picture much wider than the 1840 pixels for
    // one digit.
    EXPECT_EQ(picturePng.size.width(), 4800);
    EXPECT_TRUE(picturePng.metadata.is_null());
    if (updatingReferences()) {
        ASSERT_TRUE(picture.save(referencePath("benford")));
    } else {
        const QImage reference(referencePath("benford"));
        ASSERT_FALSE(reference.isNull()) << "missing reference " << referencePath("benford").toStdString();
        EXPECT_LT(differingShare(picture, reference), 0.004);
    }
}

} // namespace
} // namespace kto
