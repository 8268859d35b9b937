/*
 * Stacks the actual-against-expected chart above the deviation chart, each under its heading, and
 * leaves the drawing to BenfordCharts. From two digits on, each canvas gets a fixed content width
 * inside its own scroll area, and mirror keeps the two bars at one offset. The canvases read the
 * block's own row list, which must therefore stay in place as long as they paint.
 */
#include "charts/benford_charts_block.h"

#include "charts/chart_view.h"
#include "theme/app_theme.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kto {

namespace {

// Asked for again at each paint, so a repaint picks up a changed theme; heights measured in the
// constructors stay as they were.
ChartTheme currentTheme() { return chartThemeFor(AppTheme::current()); }

class ChartHeading : public QWidget {
public:
    ChartHeading(BenfordChart chart, QWidget *parent) : QWidget(parent), chart_(chart) {
        // With a null painter the function only measures, so height and drawing come from the same
        // code. Rounding up avoids cutting a fraction of a pixel.
        setFixedHeight(int(std::ceil(BenfordCharts::paintChartHeading(nullptr, {}, 0, chart, currentTheme()))));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        BenfordCharts::paintChartHeading(&painter, {}, width(), chart_, currentTheme());
    }

private:
    BenfordChart chart_;
};

class ChartCanvas : public QWidget {
public:
    ChartCanvas(BenfordChart chart, const QList<BenfordResultRow> &rows, int digitCount, QWidget *parent)
        : QWidget(parent), chart_(chart), rows_(rows), digitCount_(digitCount) {
        setFixedHeight(int(BenfordCharts::chartHeight(chart)));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const ChartTheme theme = currentTheme();
        painter.fillRect(rect(), theme.surface);
        BenfordCharts::paintChart(painter, rect(), chart_, rows_, digitCount_, theme);
    }

private:
    BenfordChart chart_;
    // A reference, not a copy: pass a list that outlives the canvas, as rows_ of the parent block
    // does, never a temporary.
    const QList<BenfordResultRow> &rows_;
    int digitCount_;
};

} // namespace

BenfordChartsBlock::BenfordChartsBlock(QList<BenfordResultRow> rows, int digitCount, QWidget *parent)
    : QWidget(parent), rows_(std::move(rows)), digitCount_(digitCount) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ChartHeading(BenfordChart::ActualExpected, this));
    if (scrollable()) {
        auto *note = new QLabel(QStringLiteral("Scroll horizontally to view all ") + QString::number(rows_.size()) +
                                    QStringLiteral(" leading values (charts stay aligned)."),
                                this);
        QFont font = currentTheme().small;
        font.setPixelSize(12);
        note->setFont(font);
        note->setStyleSheet(QStringLiteral("color: #757575;"));
        layout->addWidget(note);
        layout->addSpacing(6);
    }
    layout->addWidget(placeChart(BenfordChart::ActualExpected));
    layout->addSpacing(28);
    layout->addWidget(new ChartHeading(BenfordChart::Deviation, this));
    layout->addWidget(placeChart(BenfordChart::Deviation));
    // The bars are set by the two placeChart calls above and stay null when the charts do not
    // scroll, so connecting has to come after them and under this condition.
    if (scrollable()) {
        connect(actualBar_, &QScrollBar::valueChanged, this, [this] { mirror(actualBar_, deviationBar_); });
        connect(deviationBar_, &QScrollBar::valueChanged, this, [this] { mirror(deviationBar_, actualBar_); });
    }
}

QScrollBar *BenfordChartsBlock::scrollBar(BenfordChart chart) const {
    return chart == BenfordChart::ActualExpected ? actualBar_ : deviationBar_;
}

QWidget *BenfordChartsBlock::placeChart(BenfordChart chart) {
    auto *canvas = new ChartCanvas(chart, rows_, digitCount_, this);
    if (!scrollable())
        return canvas;
    canvas->setFixedWidth(int(BenfordCharts::contentWidth(int(rows_.size()))));
    auto *area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(canvas);
    // The extra 18 px make room for the horizontal bar that is always shown; with the vertical bar
    // off, a covered strip of the chart could not be scrolled to.
    area->setFixedHeight(canvas->height() + 18);
    (chart == BenfordChart::ActualExpected ? actualBar_ : deviationBar_) = area->horizontalScrollBar();
    return area;
}

void BenfordChartsBlock::mirror(const QScrollBar *from, QScrollBar *to) {
    if (syncing_) // the echo of a mirrored move
        return;
    // The ranges may differ: an offset of 300 becomes 250 on a bar that ends at 250.
    const int target = std::clamp(from->value(), 0, to->maximum());
    if (to->value() == target)
        return;
    // setValue emits valueChanged before it returns, which calls mirror the other way round.
    // Without the flag, the bar at 300 would be pulled back to 250 in the example above.
    syncing_ = true;
    to->setValue(target);
    syncing_ = false;
}

} // namespace kto
