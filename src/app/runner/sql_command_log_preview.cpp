/*
 * Shows a logged SQL command as a few cut lines and, while the mouse is over it, the whole text in
 * a panel laid over the window. Entering the widget opens the panel if the command is expandable;
 * leaving the widget or the panel starts a single-shot timer, and the panel goes only if the
 * pointer is over neither when it fires. The panel is a child of the window, not of this widget,
 * so this code has to move it along with the cell and remove it when the cell is hidden or
 * destroyed.
 */
#include "runner/sql_command_log_preview.h"

#include "runner/command_log_format.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"

#include <QEnterEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QTextBlock>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kto {

namespace {

constexpr double kLineHeight = 1.35;
constexpr double kOverlayHeightShare = 0.65;

QFont commandFont(bool italic) {
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(10);
    mono.setItalic(italic);
    return mono;
}

// An empty text becomes an em dash, so the row does not look blank. The cell and the panel both
// take their text from here.
QString shownText(const QString &command) {
    const QString text = hideEngineName(command);
    return text.isEmpty() ? QString(QChar(0x2014)) : text;
}

} // namespace

SqlCommandLogPreview::SqlCommandLogPreview(const QString &sqlText, bool isError, bool isComment, QWidget *parent)
    : QWidget(parent), sqlText_(sqlText), isError_(isError), isComment_(isComment),
      expandable_(isExpandableCommand(sqlText)), text_(new QLabel) {
    setObjectName(QStringLiteral("logSqlPreview"));
    setAttribute(Qt::WA_Hover);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 5, 4, 2);
    text_->setObjectName(QStringLiteral("logSqlText"));
    text_->setFont(commandFont(isComment));
    text_->setTextFormat(Qt::PlainText); // a rich text label per row would slow a long log's opening
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setContextMenuPolicy(Qt::DefaultContextMenu); // the standard Copy / Select All menu
    const QColor ink = isError ? ThemeHelper::getErrorColor() : ThemeHelper::getPrimaryTextColor();
    const QStringList lines = shownText(sqlText).split(QLatin1Char('\n'));
    // The split is done once; later resizes only cut these lines again. cutLines_ remembers that
    // more lines follow, which the kept ones no longer tell.
    collapsedLines_ = lines.mid(0, kCollapsedLines);
    cutLines_ = lines.size() > kCollapsedLines;
    fitText();
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, ink);
    text_->setPalette(palette);
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // long lines are cut at the cell
    layout->addWidget(text_, 0, Qt::AlignTop);
    layout->addStretch(1);
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(kHideDelayMs);
    connect(&hideTimer_, &QTimer::timeout, this, [this] {
        // Checked when the timer fires and not on leaving, so the pointer has time to cross from
        // the cell to the panel.
        if (isVisible() && !hoveringPreview_ && !hoveringOverlay_)
            removeOverlay();
    });
}

SqlCommandLogPreview::~SqlCommandLogPreview() {
    hideTimer_.stop();
    // The window owns the panel, which would otherwise outlive this widget.
    removeOverlay();
}

void SqlCommandLogPreview::enterEvent(QEnterEvent *event) {
    hoveringPreview_ = true;
    // Cancels a pending hide, so coming back from the panel to the cell does not close it.
    hideTimer_.stop();
    if (expandable_)
        showOverlay();
    QWidget::enterEvent(event);
}

void SqlCommandLogPreview::leaveEvent(QEvent *event) {
    hoveringPreview_ = false;
    scheduleHide();
    QWidget::leaveEvent(event);
}

void SqlCommandLogPreview::moveEvent(QMoveEvent *event) {
    placeOverlay(); // the table scrolled: the panel follows the cell
    QWidget::moveEvent(event);
}

void SqlCommandLogPreview::resizeEvent(QResizeEvent *event) {
    fitText();
    placeOverlay();
    QWidget::resizeEvent(event);
}

void SqlCommandLogPreview::hideEvent(QHideEvent *event) {
    hideTimer_.stop();
    removeOverlay();
    QWidget::hideEvent(event);
}

// The panel's enter and leave events go to the panel, so they are watched here to keep
// hoveringOverlay_ right. They are only observed, and still reach the panel.
bool SqlCommandLogPreview::eventFilter(QObject *watched, QEvent *event) {
    if (watched == overlay_) {
        if (event->type() == QEvent::Enter) {
            hoveringOverlay_ = true;
            hideTimer_.stop();
        } else if (event->type() == QEvent::Leave) {
            hoveringOverlay_ = false;
            scheduleHide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Each shown line cut with an ellipsis at the cell's width; the last one also ends in one when lines
// follow it.
void SqlCommandLogPreview::fitText() {
    const QFontMetrics metrics(text_->font());
    // The width inside the margins: a cell of 200 pixels leaves 200 - 4 - 4 = 192. The floor of 1
    // keeps a very narrow cell from giving a negative width.
    const int room = qMax(1, width() - layout()->contentsMargins().left() - layout()->contentsMargins().right());
    QStringList shown;
    for (int i = 0; i < collapsedLines_.size(); ++i) {
        QString line = collapsedLines_.at(i);
        // Added before the cut, so a last line that is too long ends in one ellipsis and not in
        // two.
        if (cutLines_ && i == collapsedLines_.size() - 1)
            line += QStringLiteral(" \u2026");
        shown << metrics.elidedText(line, Qt::ElideRight, room);
    }
    text_->setText(shown.join(QLatin1Char('\n')));
}

// Starting a running timer restarts it, so the delay counts from the latest leave.
void SqlCommandLogPreview::scheduleHide() { hideTimer_.start(); }

void SqlCommandLogPreview::showOverlay() {
    QWidget *layer = window();
    // An open panel is kept rather than built again. A widget that is its own window has nothing
    // to lay a panel over.
    if (overlay_ || !layer || layer == this)
        return;
    const ColorScheme &scheme = AppTheme::current().scheme;
    auto *panel = new QFrame(layer);
    panel->setObjectName(QStringLiteral("logSqlOverlay"));
    panel->setAttribute(Qt::WA_Hover);
    panel->setStyleSheet(
        QStringLiteral("#logSqlOverlay { background: %1; border: 1px solid %2; border-radius: 4px; }"
                       "#logSqlOverlay QTextBrowser { background: transparent; border: none; }")
            .arg(cssColor(scheme.dark ? scheme.surfaceVariant : scheme.surface), cssColor(scheme.outlineVariant)));
    auto *shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(16); // a raised panel
    shadow->setOffset(0, 4);
    shadow->setColor(withOpacity(scheme.shadow, 0.35));
    panel->setGraphicsEffect(shadow);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 6, 4, 6);
    auto *full = new QTextBrowser;
    full->setObjectName(QStringLiteral("logSqlOverlayText"));
    full->setFont(commandFont(isComment_));
    full->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    full->setLineWrapMode(QTextEdit::WidgetWidth);
    full->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    full->setPlainText(shownText(sqlText_));
    // The formats below apply to the text selected here, so the document has to be filled first.
    QTextCursor all(full->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat block;
    // Proportional height is given in percent, so 1.35 becomes 135.
    block.setLineHeight(kLineHeight * 100, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(block);
    QTextCharFormat ink;
    ink.setForeground(isError_ ? ThemeHelper::getErrorColor() : ThemeHelper::getPrimaryTextColor());
    all.mergeCharFormat(ink);
    layout->addWidget(full);
    panel->installEventFilter(this);
    // placeOverlay() works on overlay_, so it is set before that call; placing the panel before
    // show() keeps it from appearing elsewhere first.
    overlay_ = panel;
    placeOverlay();
    panel->show();
    panel->raise();
}

void SqlCommandLogPreview::placeOverlay() {
    if (!overlay_)
        return;
    QWidget *layer = overlay_->parentWidget();
    const int width = this->width() > 0 ? this->width() : kDefaultOverlayWidth;
    auto *full = overlay_->findChild<QTextBrowser *>();
    // The height depends on the wrapping, so the width is set before the size is read. The 12 here
    // is the panel's side margins, 8 + 4, and the 12 in the next step its top and bottom ones, 6 +
    // 6.
    full->document()->setTextWidth(width - 12 - 2 * full->document()->documentMargin());
    const int wanted = int(full->document()->size().height()) + 12 + 2 * full->frameWidth() + 2;
    // In a window 800 pixels high the panel gets at most 520; a longer text scrolls inside it.
    const int height = qMin(wanted, int(layer->height() * kOverlayHeightShare));
    // At the cell's top left; lifted where it would run off the window's bottom.
    QPoint at = mapTo(layer, QPoint(0, 0));
    // In a window of 600, a panel of 200 for a cell at 500 goes to min(500, 400) = 400. A cell
    // scrolled above the top edge gives a negative position, which becomes 0.
    at.setY(qMax(0, qMin(at.y(), layer->height() - height)));
    overlay_->setGeometry(QRect(at, QSize(width, height)));
}

void SqlCommandLogPreview::removeOverlay() {
    if (!overlay_)
        return;
    // Reset by hand, since once overlay_ is cleared eventFilter() no longer recognises a leave
    // from the old panel, and a flag left true would keep the next panel open.
    hoveringOverlay_ = false;
    overlay_->hide();
    // Deletion waits for the event loop, as an event of the panel may still be in progress;
    // clearing the pointer already lets the next hover build a new one.
    overlay_->deleteLater();
    overlay_.clear();
}

} // namespace kto
