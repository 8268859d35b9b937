/*
 * Builds a floating card that leads the user through the rows of an import: a ring chart with a
 * legend filters them, and two stacked lists hold the open and the closed ones. The panel owns one
 * state object, which the chart reads by reference. A user's action changes that state first, then
 * rebuild() discards the tiles and makes new ones from it, so the tiles merely mirror the state.
 * Closing a row takes two steps, tickOpen() and, after a delay, finishTick(), while reopening
 * takes one. Requests to locate a row or to close the panel leave as signals.
 */
#include "alteryx/alteryx_import_review_panel.h"

#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "widgets/material_icons.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

namespace kto {

namespace {

const QColor kDoneGreen(0xE8, 0xF5, 0xE9);
const QColor kCheckGreen(0x2E, 0x7D, 0x32);

QColor outcomeColor(AlteryxImportOutcome outcome) { return QColor(styleOf(outcome).colorHex); }

// Keeps the order of allOutcomes() and drops outcomes with a zero count. Painting, hovering and
// clicking in the chart share indices into this list, so its order must stay the same from one
// call to the next for equal stats.
QList<AlteryxImportOutcome> shownOutcomes(const AlteryxImportSummaryStats &stats) {
    QList<AlteryxImportOutcome> shown;
    for (const AlteryxImportOutcome outcome : allOutcomes())
        if (stats.countOf(outcome) > 0)
            shown.append(outcome);
    return shown;
}

// A path, a connection or ids joined without blanks hold no place where a line may break, and one such
// word would widen the whole list past the panel: a zero-width space after each separator gives it some.
QString breakableText(const QString &text) {
    static const QString separators = QStringLiteral("\\/_,;|=.:");
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        // "a,b" gets a break place after the comma; "a, b" gets none there, as the blank already
        // offers one, and neither does a separator at the very end.
        if (separators.contains(text[i]) && i + 1 < text.size() && !text[i + 1].isSpace())
            out += QChar(0x200B);
    }
    return out;
}

QLabel *iconLabel(const QString &glyph, const QColor &color, int size) {
    auto *label = new QLabel;
    label->setPixmap(MaterialIcons::pixmap(glyph, size, color));
    label->setFixedSize(size, size);
    return label;
}

// One row: the whole tile is clickable; the checkbox, when shown, ticks it off or reopens it.
class ReviewTile : public QFrame {
public:
    // Called on a left click inside the tile; it may be empty, which makes the click do nothing.
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // A press that is dragged off the tile before the release does not count as a click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
};

} // namespace

// The ring of outcome counts and its legend; a click on a slice or a legend row sets the filter.
class AlteryxReviewChart : public QWidget {
public:
    // Receives the outcome that was clicked. The chart does not set the filter itself; the owner
    // does, and then asks for a repaint.
    std::function<void(AlteryxImportOutcome)> onPick;

    explicit AlteryxReviewChart(const AlteryxImportReviewState &state) : state_(state) {
        // Twice the ring's centre coordinate of 56, which paintEvent() and sliceAt() both use;
        // these numbers have to change together.
        setFixedHeight(112);
        // Without tracking, move events arrive only while a button is held, and the hovered slice
        // would not grow.
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Draws the ring and the legend from the current state and records where each slice and legend
    // row landed. The mouse handlers test against these records, so they match what was last
    // painted.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AlteryxImportSummaryStats stats = state_.stats();
        const QList<AlteryxImportOutcome> shown = shownOutcomes(stats);
        const QColor text = ThemeHelper::getPrimaryTextColor();
        if (shown.isEmpty()) {
            p.setPen(text);
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("—"));
            return;
        }
        const QPointF centre(56, 56);
        // Qt counts angles counter-clockwise from east, so 90 is the top of the ring, and the
        // negative sweeps below lay the slices out clockwise from there.
        double start = 90;
        QFont small = font();
        small.setPixelSize(10);
        small.setBold(true);
        for (int i = 0; i < shown.size(); ++i) {
            const AlteryxImportOutcome outcome = shown[i];
            // The slice's share of the full turn: with counts 3 and 1 and a total of 4, the sweeps
            // are 270 and 90 degrees. The lower bound of 1 keeps a zero total from dividing.
            const double sweep = 360.0 * stats.countOf(outcome) / std::max(stats.total, 1);
            const bool grown = hovered_ == i || state_.filter() == outcome;
            const double outer = grown ? 34 : 28;
            const double inner = 14;
            QPainterPath slice;
            // The path runs along the outer arc clockwise, then back along the inner arc in the
            // opposite direction. arcTo() joins the two with a straight edge, and closing the path
            // adds the other edge.
            slice.arcMoveTo(QRectF(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer), start);
            slice.arcTo(QRectF(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer), start, -sweep);
            slice.arcTo(QRectF(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner), start - sweep, sweep);
            slice.closeSubpath();
            p.setPen(QPen(palette().window().color(), 1.5));
            p.setBrush(outcomeColor(outcome));
            p.drawPath(slice);
            // The count is centred halfway through the sweep and halfway between the two radii: at
            // 21 for a normal slice, 24 for a grown one. The sine is subtracted because y grows
            // downwards on screen while the angle grows counter-clockwise.
            const double middle = qDegreesToRadians(start - sweep / 2);
            const double labelRadius = (outer + inner) / 2;
            const QPointF at(centre.x() + labelRadius * std::cos(middle), centre.y() - labelRadius * std::sin(middle));
            p.setFont(small);
            p.setPen(Qt::white);
            p.drawText(QRectF(at.x() - 12, at.y() - 7, 24, 14), Qt::AlignCenter,
                       QString::number(stats.countOf(outcome)));
            slices_.resize(shown.size());
            // Stored as lower then upper bound, though the drawing goes downwards. Counts 3 and 1
            // give -180 to 90 for the first slice and -270 to -180 for the second, so bounds may
            // lie below -180.
            slices_[i] = {start - sweep, start};
            start -= sweep;
        }
        legend_.clear();
        QFont legendFont = font();
        for (int i = 0; i < shown.size(); ++i) {
            const AlteryxImportOutcome outcome = shown[i];
            const bool active = state_.filter() == outcome;
            // Rows start right of the ring, 22 pixels apart and 20 high, and end 4 pixels before
            // the widget's right edge. The whole row is the click target, not just its square and
            // text.
            const QRectF row(124, 14 + i * 22, width() - 128, 20);
            legend_.append({row, outcome});
            const QRectF square(row.left(), row.center().y() - 5, 10, 10);
            p.setBrush(outcomeColor(outcome));
            p.setPen(active ? QPen(text, 1.5) : Qt::NoPen);
            p.drawRect(square);
            legendFont.setBold(active);
            p.setFont(legendFont);
            p.setPen(text);
            p.drawText(row.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       styleOf(outcome).shortLabel + QStringLiteral(": ") + QString::number(stats.countOf(outcome)));
        }
    }

    void mouseMoveEvent(QMouseEvent *event) override {
        const int index = sliceAt(event->position());
        // Repaints when the pointer crosses into another slice, not on each pixel it moves.
        if (index != hovered_) {
            hovered_ = index;
            update();
        }
    }
    void leaveEvent(QEvent *) override {
        hovered_ = -1;
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        const QList<AlteryxImportOutcome> shown = shownOutcomes(state_.stats());
        const int index = sliceAt(event->position());
        // The index comes from the last painting, while the list is computed afresh from the
        // state; the upper bound covers the case where the list has become shorter in between.
        // Returning here keeps one click from calling onPick twice.
        if (index >= 0 && index < shown.size() && onPick)
            return onPick(shown[index]);
        for (const auto &[rect, outcome] : legend_)
            if (rect.contains(event->position()) && onPick)
                return onPick(outcome);
    }

private:
    // The index of the slice under the point, or -1 in the hole, outside the ring or where no
    // slice was recorded.
    int sliceAt(const QPointF &point) const {
        const QPointF d = point - QPointF(56, 56);
        const double distance = std::hypot(d.x(), d.y());
        // The outer limit is that of a grown slice for all of them. A slice therefore does not
        // lose the pointer between radius 28 and 34 when its size changes under it.
        if (distance < 14 || distance > 34)
            return -1;
        // atan2() yields -180 to 180, while recorded bounds can lie lower, so the angle is also
        // tried one turn up and one turn down. A point up and to the left is at 135; with a slice
        // from -270 to -180 it matches as 135 - 360 = -225.
        double angle = qRadiansToDegrees(std::atan2(-d.y(), d.x()));
        for (int i = 0; i < slices_.size(); ++i)
            for (const double turn : {0.0, 360.0, -360.0})
                if (angle + turn >= slices_[i].first && angle + turn <= slices_[i].second)
                    return i;
        return -1;
    }

    // Owned by the panel and read on each paint and click, so a change of state needs just an
    // update() to show. It must outlive the use of the chart.
    const AlteryxImportReviewState &state_;
    // Index into slices_ of the slice under the pointer, or -1 for none.
    int hovered_ = -1;
    mutable QList<std::pair<double, double>> slices_; // from, to in degrees, counter-clockwise from east
    QList<std::pair<QRectF, AlteryxImportOutcome>> legend_;
};

AlteryxImportReviewPanel::AlteryxImportReviewPanel(QList<AlteryxImportMappingRow> rows, QWidget *parent)
    : QFrame(parent), state_(std::move(rows)) {
    setObjectName(QStringLiteral("alteryxImportReviewPanel"));
    setFrameShape(QFrame::NoFrame);
    // Fills the card with the palette's window colour, which rebuild() takes from the theme;
    // otherwise the canvas would show through between the widgets.
    setAutoFillBackground(true);
    setMinimumSize(380, 320);
    setMaximumSize(440, 620);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->addWidget(iconLabel(QStringLiteral("checklist"), ThemeHelper::getPrimaryColor(), 20));
    auto *title = new QLabel(QStringLiteral("Alteryx import review"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() + 1);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    auto *close = new QPushButton;
    close->setObjectName(QStringLiteral("closeReviewButton"));
    close->setFlat(true);
    close->setIcon(MaterialIcons::icon(QStringLiteral("close"), ThemeHelper::getSecondaryTextColor()));
    close->setToolTip(QStringLiteral("Close review (cannot reopen)"));
    connect(close, &QPushButton::clicked, this, &AlteryxImportReviewPanel::closeRequested);
    header->addWidget(close);
    layout->addLayout(header);

    chart_ = new AlteryxReviewChart(state_);
    chart_->onPick = [this](AlteryxImportOutcome outcome) { setFilter(outcome); };
    layout->addWidget(chart_);

    filterLine_ = new QWidget;
    auto *filterLayout = new QHBoxLayout(filterLine_);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterLabel_ = new QLabel;
    filterLabel_->setObjectName(QStringLiteral("filterLabel"));
    filterLayout->addWidget(filterLabel_, 1);
    auto *clear = new QPushButton(QStringLiteral("Clear filter"));
    clear->setFlat(true);
    connect(clear, &QPushButton::clicked, this, [this] { setFilter(std::nullopt); });
    filterLayout->addWidget(clear);
    layout->addWidget(filterLine_);

    auto *hint = new QLabel(QStringLiteral("Click a pie slice to filter. Click a row to locate it. Check when done."));
    hint->setWordWrap(true);
    ThemeHelper::useSecondaryText(hint);
    layout->addWidget(hint);

    tabs_ = new QTabBar;
    tabs_->setObjectName(QStringLiteral("reviewTabs"));
    // The tabs start without text because rebuild() writes their captions along with the current
    // counts.
    tabs_->addTab(QString());
    tabs_->addTab(QString());
    tabs_->setExpanding(false);
    layout->addWidget(tabs_);

    pages_ = new QStackedWidget;
    // Takes the list pointer by reference, so that each call fills in the member that the fill
    // methods use later.
    const auto addPage = [this](QVBoxLayout *&list) {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the tiles wrap to its width
        auto *content = new QWidget;
        list = new QVBoxLayout(content);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        scroll->setWidget(content);
        pages_->addWidget(scroll);
    };
    // The pages are added in the order of the tabs, Open at 0 and Closed at 1, since the tab index
    // is passed straight on as the page index.
    addPage(openList_);
    addPage(closedList_);
    layout->addWidget(pages_, 1);
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("doneButton"));
    connect(done, &QPushButton::clicked, this, &AlteryxImportReviewPanel::closeRequested);
    footer->addWidget(done);
    layout->addLayout(footer);

    // Stands last because rebuild() touches the chart, the filter line, the tabs and both lists,
    // which must all exist by then.
    ThemeNotifier::follow(this, [this] { rebuild(); });
    rebuild();
}

void AlteryxImportReviewPanel::setFilter(std::optional<AlteryxImportOutcome> outcome) {
    state_.setFilter(outcome);
    // The filter acts on the Open list, so that tab comes to the front even if the user was
    // looking at Closed.
    tabs_->setCurrentIndex(0);
    rebuild();
}

// First half of closing a row: marks it as leaving and redraws it ticked, while it stays in the
// Open list. When the state refuses, nothing is redrawn and no timer starts.
void AlteryxImportReviewPanel::tickOpen(const QString &toolId) {
    if (!state_.beginClose(toolId))
        return;
    rebuild();
    // The pause lets the user see the tick before the row shrinks; with the 420 ms of shrinking,
    // the row is closed after about 740 ms. The panel is the timer's context, so nothing fires
    // once it is destroyed.
    QTimer::singleShot(kTickDelayMs, this, [this, toolId] { finishTick(toolId); });
}

void AlteryxImportReviewPanel::finishTick(const QString &toolId) {
    // Looked up by name when the timer fires, because a rebuild during the pause replaces the
    // tiles and a pointer kept from before would be stale.
    QWidget *tile = findChild<QWidget *>(QStringLiteral("tile_") + toolId);
    const auto close = [this, toolId] {
        state_.finishClose(toolId);
        rebuild();
    };
    // With no tile to animate, for instance because a filter has since hidden the row, the row is
    // closed at once.
    if (!tile || !state_.isLeaving(toolId))
        return close();
    // The row shrinks and fades out, then moves to the Closed list.
    auto *fade = new QGraphicsOpacityEffect(tile);
    tile->setGraphicsEffect(fade);
    // The tile is the animation's parent, so the animation cannot outlive the widget whose height
    // it changes.
    auto *shrink = new QPropertyAnimation(tile, "maximumHeight", tile);
    shrink->setDuration(kRemoveMs);
    shrink->setStartValue(tile->height());
    shrink->setEndValue(0);
    shrink->setEasingCurve(QEasingCurve::InOutCubic);
    // Opacity follows the height: a tile that began at 60 pixels is half transparent at 30. The
    // bound of 1 avoids a division by zero for a tile without height.
    connect(shrink, &QPropertyAnimation::valueChanged, fade, [fade, from = tile->height()](const QVariant &value) {
        fade->setOpacity(value.toDouble() / std::max(from, 1));
    });
    connect(shrink, &QPropertyAnimation::finished, this, close);
    shrink->start(QAbstractAnimation::DeleteWhenStopped);
}

void AlteryxImportReviewPanel::reopenClosed(const QString &toolId) {
    if (state_.reopen(toolId))
        rebuild();
}

void AlteryxImportReviewPanel::rebuild() {
    QPalette card = palette();
    // Set anew on each rebuild so that the card follows a change of theme.
    card.setColor(QPalette::Window, ThemeHelper::getSurfaceBackgroundColor());
    setPalette(card);
    const std::optional<AlteryxImportOutcome> filter = state_.filter();
    filterLine_->setVisible(filter.has_value());
    if (filter)
        filterLabel_->setText(QStringLiteral("Showing: <b style=\"color:%1\">%2</b>")
                                  .arg(styleOf(*filter).colorHex, styleOf(*filter).label));
    tabs_->setTabText(0, QStringLiteral("Open (%1)").arg(state_.listedRows().size()));
    tabs_->setTabText(1, QStringLiteral("Closed (%1)").arg(state_.closedRows().size()));
    fillOpenList();
    fillClosedList();
    chart_->update();
}

namespace {

void clearList(QVBoxLayout *list) {
    while (QLayoutItem *item = list->takeAt(0)) {
        // Deletion is put off because a rebuild may run inside a signal from the tile itself, from
        // its checkbox or its shrink animation, and deleting the sender at that moment would
        // crash. The layout item does not own the widget and is freed separately.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

QLabel *emptyText(const QString &text) {
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(0, 24, 0, 24);
    ThemeHelper::useSecondaryText(label);
    return label;
}

} // namespace

void AlteryxImportReviewPanel::fillOpenList() {
    clearList(openList_);
    const QList<AlteryxImportMappingRow> rows = state_.listedRows();
    if (rows.isEmpty())
        openList_->addWidget(emptyText(state_.emptyOpenText()));
    // Directly converted rows get no checkbox, as there is nothing to tick off. A leaving row is
    // still listed here and is drawn ticked.
    for (const AlteryxImportMappingRow &row : rows)
        openList_->addWidget(tileFor(row, !state_.listsDirectRows(), state_.isLeaving(row.toolId), false));
    // Takes up the spare height so that a few rows stay at the top; clearList() removes it with
    // the tiles.
    openList_->addStretch(1);
}

void AlteryxImportReviewPanel::fillClosedList() {
    clearList(closedList_);
    const QList<AlteryxImportMappingRow> rows = state_.closedRows();
    if (rows.isEmpty())
        closedList_->addWidget(emptyText(QStringLiteral("No closed items yet")));
    for (const AlteryxImportMappingRow &row : rows)
        closedList_->addWidget(tileFor(row, true, true, true));
    closedList_->addStretch(1);
}

// Makes one row for either list; closed decides what the checkbox does when toggled, ticked how
// the row looks at first.
QWidget *AlteryxImportReviewPanel::tileFor(const AlteryxImportMappingRow &row, bool showCheckbox, bool ticked,
                                           bool closed) {
    auto *tile = new ReviewTile;
    // finishTick() finds the tile by this name, and the style sheet below uses it as a selector,
    // which keeps the border and background off the child labels.
    tile->setObjectName(QStringLiteral("tile_") + row.toolId);
    tile->setCursor(Qt::PointingHandCursor);
    // Holds its own copy of the row, since the list it comes from is gone once the fill method
    // returns.
    tile->onTap = [this, row] { emit locateRequested(row); };
    // Below, done together with showCheckbox means a ticked row, which gets the green wash. A row
    // without a checkbox counts as done too but stays transparent.
    const bool done = ticked || !showCheckbox;
    const QColor line = ThemeHelper::getPrimaryBorderColor();
    tile->setStyleSheet(
        QStringLiteral("#%1 { border-bottom: 1px solid %2; background: %3; }")
            .arg(tile->objectName(), line.name(),
                 done && showCheckbox ? QStringLiteral("rgba(232, 245, 233, 179)") : QStringLiteral("transparent")));
    auto *layout = new QHBoxLayout(tile);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(8);
    if (showCheckbox) {
        auto *box = new QCheckBox;
        box->setObjectName(QStringLiteral("tick"));
        // Set before the signal is connected; otherwise drawing a leaving row as ticked would
        // itself call tickOpen().
        box->setChecked(ticked);
        // A leaving row shows ticked and inert; a closed row unticks to reopen.
        box->setEnabled(!state_.isLeaving(row.toolId));
        const QString id = row.toolId;
        connect(box, &QCheckBox::toggled, this, [this, id, closed](bool on) {
            if (closed && !on)
                reopenClosed(id);
            else if (!closed && on)
                tickOpen(id);
        });
        layout->addWidget(box, 0, Qt::AlignTop);
    } else {
        layout->addWidget(iconLabel(QStringLiteral("check_circle"), kCheckGreen, 20), 0, Qt::AlignTop);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    // Over the light green of a ticked row the theme's own text colour may lack contrast in the dark theme.
    const QColor ink = done && showCheckbox ? QColor(0x21, 0x21, 0x21) : ThemeHelper::getPrimaryTextColor();
    const QColor muted = done && showCheckbox ? QColor(0x55, 0x55, 0x55) : ThemeHelper::getSecondaryTextColor();
    const auto text = [&](const QString &value, const QString &style) {
        auto *label = new QLabel(breakableText(value));
        label->setWordWrap(true);
        // The tile's width decides where lines break; a word still too long is cut rather than widening it.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Names and notes from the flow are shown literally, even when they contain angle brackets
        // or look like markup.
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(style);
        texts->addWidget(label);
    };
    text(row.label, QStringLiteral("font-weight: 600; color: %1;").arg(ink.name()));
    text(row.placedAs, QStringLiteral("font-size: 11px; color: %1;").arg(muted.name()));
    if (!row.note.isEmpty())
        text(row.note, QStringLiteral("font-size: 11px; color: %1;").arg(styleOf(row.outcome).colorHex));
    if (!row.taskId)
        text(QStringLiteral("Not on canvas — nothing to strobe"),
             QStringLiteral("font-size: 11px; font-style: italic; color: #9E9E9E;"));
    layout->addLayout(texts, 1);
    // The grey icon marks a row without a task. Clicking such a row still emits locateRequested,
    // so the receiver has to cope with an unset task id.
    layout->addWidget(iconLabel(QStringLiteral("my_location"),
                                row.taskId ? ThemeHelper::getPrimaryColor() : QColor(0x9E, 0x9E, 0x9E), 18),
                      0, Qt::AlignVCenter);
    return tile;
}

} // namespace kto
