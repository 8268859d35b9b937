#pragma once

#include "project/result_row.h"
#include "visualization/chart_layout.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

class QPainter;
class QPointF;
class QRectF;

// The results of a Benford analysis as the results dialog and the Benford picture show them: the rows
// of the results table, the summary figures and the two charts (actual vs expected, deviation).
namespace kto {

class DuckDbManager;
struct ChartTheme;

struct BenfordResultRow {
    int digit = 0;
    qint64 actualCount = 0;
    double actualPercent = 0;
    double expectedPercent = 0;
    double differencePercent = 0;
    double chiSquareComponent = 0;
    QString riskFlag = QStringLiteral("Low");

    // None without a digit. Throws std::invalid_argument when a percentage is text that is no number.
    static std::optional<BenfordResultRow> fromMap(const ResultRow &row);
};

struct BenfordAnalysisSummary {
    QString sourceTable;
    QString field;
    int leadingDigitCount = 1;
    qint64 totalAnalyzed = 0;
    qint64 excludedRows = 0;
    int highestDeviationDigit = 0;
    double chiSquare = 0;
    QString overallRisk = QStringLiteral("Low");

    static BenfordAnalysisSummary fromRows(const QList<BenfordResultRow> &rows, const QString &sourceTable,
                                           const QString &field, int leadingDigitCount, qint64 excludedRows);
};

struct BenfordResults {
    QList<BenfordResultRow> rows;
    BenfordAnalysisSummary summary;

    // Reads the results table in digit order and counts the source rows the analysis left out, on the
    // open project. Names are quoted as identifiers.
    static BenfordResults read(DuckDbManager &manager, int leadingDigitCount, const QString &resultsTable,
                               const QString &field, const QString &sourceTable);
};

// The risk colour of "High", "Medium" and anything else (ARGB).
quint32 benfordRiskColor(const QString &risk);
double benfordPercentAxisMax(const QList<BenfordResultRow> &rows, int digitCount);
double benfordDeviationAxisMax(const QList<BenfordResultRow> &rows, int digitCount);
// The leading values that get a label: first, last and every multiple of the label step.
bool benfordLabelled(const QList<BenfordResultRow> &rows, int index, int digitCount);

struct BenfordCharts {
    // `ink` draws the leading-value labels: black at 87 % on light surfaces, the text colour on dark ones.
    static void paintActualExpected(QPainter &painter, const QRectF &box, const QList<BenfordResultRow> &rows,
                                    int digitCount, const QColor &ink);
    static void paintDeviation(QPainter &painter, const QRectF &box, const QList<BenfordResultRow> &rows,
                               int digitCount, const QColor &ink);
    // One of the two charts, its labels inked for the theme's surface.
    static void paintChart(QPainter &painter, const QRectF &box, BenfordChart chart,
                           const QList<BenfordResultRow> &rows, int digitCount, const ChartTheme &theme);
    static double chartHeight(BenfordChart chart) { return benfordChartHeight(chart); }
    // The content width of 2-digit charts drawn at full width: 14 per value plus 68.
    static double contentWidth(int rowCount) { return 14.0 * rowCount + 68; }
    // A chart's heading and legend; returns their height.
    static double paintChartHeading(QPainter *painter, const QPointF &at, double width, BenfordChart chart,
                                    const ChartTheme &theme);
    // Header, summary and the note under it (for 3 digits also the note that there are no charts), drawn
    // at `width`; returns where the charts start.
    static double paintSummary(QPainter *painter, double width, const BenfordResults &results, const ChartTheme &theme,
                               double margin);
    // The whole results panel (summary and both charts at full width) drawn at `width`; returns its height.
    static double paintPanel(QPainter *painter, double width, const BenfordResults &results, const ChartTheme &theme,
                             double margin);
    // The Benford picture: 920 logical pixels wide, 2400 for 2 or more digits, at pixel ratio 2.
    static QImage renderPicture(const BenfordResults &results, const ChartTheme &theme);
};

} // namespace kto
