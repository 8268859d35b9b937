#include "viewer/view_tables_task_toolbar.h"

#include "canvas/task_type_icon.h"
#include "help/task_help_content.h"
#include "model/task/task_type_info.h"
#include "theme/app_theme.h"
#include "theme/theme_notifier.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QWheelEvent>

namespace kto {

QStringList ViewTablesTaskToolbar::taskNames() {
    // Python and Export to Delimited are not offered in the Korvel mode, the only mode with this ribbon.
    return {"Extract Data", "Sort Data",      "Join Table",       "Append",       "Export Data",  "Export to PNG",
            "Duplicates",   "Summarize",      "Sequence",         "Crosstab",     "Count",        "Total",
            "Statistics",   "Running Totals", "Flatten File",     "Define Field", "Set Variable", "Cleanse Fields",
            "Comments",     "Sample",         "Benford Analysis", "Visualization"};
}

bool ViewTablesTaskToolbar::isColorGroupStart(const QList<QColor> &colors, int index) {
    if (index <= 0 || index >= colors.size())
        return false;
    const QColor &before = colors.at(index - 1);
    const QColor &here = colors.at(index);
    return before.isValid() && here.isValid() && before != here;
}

namespace {

constexpr int kBandHeight = 58;

// The canvas ribbon's look: the type's white glyph on a rounded square of its colour.
QIcon tileIcon(TaskType type, const QColor &color) {
    const int side = 22;     // with the label and the scroll bar, within the 58 px band
    const qreal ratio = 2.0; // sharp on high-density screens as well
    QPixmap square(QSize(side, side) * ratio);
    square.setDevicePixelRatio(ratio);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(color.red(), color.green(), color.blue()));
    painter.drawRoundedRect(QRectF(0, 0, side, side), 5, 5);
    const int glyph = side - 2 * 3;
    painter.drawPixmap(QRect(3, 3, glyph, glyph), TaskTypeIcon::pixmap(type, int(glyph * ratio), Qt::white));
    painter.end();
    return QIcon(square);
}

} // namespace

ViewTablesTaskToolbar::ViewTablesTaskToolbar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("viewTablesTaskToolbar"));
    setFixedHeight(kBandHeight);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->installEventFilter(this);
    auto *strip = new QWidget(scroll);
    strip_ = strip;
    strip->setObjectName(QStringLiteral("viewTablesStrip"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 3, 12, 3);
    row->setSpacing(0);
    const QStringList names = taskNames();
    QList<QColor> colors;
    for (const QString &name : names)
        colors << TaskTypeIcon::color(TaskTypeInfo::getTaskTypeFromString(name));
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        if (isColorGroupStart(colors, i))
            row->addSpacing(12);
        auto *tile = new QToolButton(strip);
        tile->setObjectName(name);
        tile->setText(TaskTypeInfo::ribbonLabelFor(name));
        tile->setToolTip(taskRibbonTooltipMessage(name, AppMode::Quindle));
        tile->setAutoRaise(true);
        tile->setIcon(tileIcon(TaskTypeInfo::getTaskTypeFromString(name), colors.at(i)));
        tile->setIconSize(QSize(22, 22));
        tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        QFont small = tile->font();
        small.setPixelSize(11);
        small.setWeight(QFont::DemiBold);
        tile->setFont(small);
        connect(tile, &QToolButton::clicked, this, [this, name] { emit taskRequested(name); });
        tile->installEventFilter(this); // the wheel over a tile scrolls the strip as well
        row->addWidget(tile);
        row->addSpacing(8);
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    outer->addWidget(scroll);
    restyle();
    fitHeight();
    // A table view stays open across a change of theme; its strip must not keep the old colours.
    ThemeNotifier::follow(this, [this] { restyle(); });
}

void ViewTablesTaskToolbar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitHeight();
}

// Wider than the tiles the band keeps its height; narrower, it grows by the scroll bar's band, so that the
// bar never covers the tiles' labels.
void ViewTablesTaskToolbar::fitHeight() {
    const bool scrolls = strip_->sizeHint().width() > width();
    const int height = kBandHeight + (scrolls ? scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
    if (this->height() != height || minimumHeight() != height)
        setFixedHeight(height);
}

// The strip scrolls only sideways, so the wheel's usual turn moves it: the tiles at the far end are
// reached without the scroll bar.
bool ViewTablesTaskToolbar::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Wheel && scroll_->horizontalScrollBar()->maximum() > 0) {
        QCoreApplication::sendEvent(scroll_->horizontalScrollBar(), event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ViewTablesTaskToolbar::restyle() {
    const ColorScheme &s = AppTheme::current().scheme;
    const QColor surface = s.dark ? s.surfaceVariant : s.surface;
    setStyleSheet(QStringLiteral("#viewTablesTaskToolbar, #viewTablesStrip { background: %1; }"
                                 "#viewTablesTaskToolbar { border-bottom: 1px solid %2; border-radius: 12px; }"
                                 "QToolButton { color: %3; }")
                      .arg(cssColor(surface), cssColor(s.outlineVariant), cssColor(s.onSurface)));
}

} // namespace kto
