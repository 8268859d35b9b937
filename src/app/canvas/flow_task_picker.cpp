/*
 * Shows an overlay with a card that filters task types and hands the chosen one to onSelected. The
 * model holds the search text, the matches and the highlight, and the widget mirrors it: an input
 * changes the model first, then refill() or showHighlight() redraws from it. Keyboard focus
 * belongs in the search field, whose keys pass through eventFilter(), while the mouse acts through
 * the list's signals. The picker does not hide or delete itself; it only reports through
 * onSelected and onCancel.
 */
#include "canvas/flow_task_picker.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QAction>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

constexpr int kCardWidth = 420;
// Limit of the whole card; refill() sets 140 of it aside for everything around the list, which
// leaves the list at most 320.
constexpr int kCardMaxHeight = 460;

// A small box in the entry's colour with its icon in white.
QIcon entryIcon(const PaletteEntry &entry) {
    QPixmap box(28, 28);
    // A new pixmap holds undefined pixels, so it is cleared first; the corners outside the rounded
    // box stay transparent.
    box.fill(Qt::transparent);
    QPainter p(&box);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(entry.color));
    p.drawRoundedRect(QRectF(0, 0, 28, 28), 6, 6);
    // Offset 5 centres the 18 px icon in the 28 px box: (28 - 18) / 2.
    p.drawPixmap(5, 5, MaterialIcons::pixmap(entry.icon.name, 18, Qt::white, entry.icon.mirrored));
    return QIcon(box);
}

} // namespace

FlowTaskPicker::FlowTaskPicker(const QString &sourceTaskName, QList<PaletteEntry> entries, QWidget *parent)
    : QWidget(parent), model_(std::move(entries)) {
    setObjectName(QStringLiteral("connectionTaskPicker"));
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("connectionTaskPickerCard"));
    card_->setFrameShape(QFrame::StyledPanel);
    card_->setAutoFillBackground(true);
    QPalette palette = card_->palette();
    palette.setColor(QPalette::Window, ThemeHelper::getSurfaceBackgroundColor());
    card_->setPalette(palette);
    auto *shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 90));
    card_->setGraphicsEffect(shadow);
    card_->setFixedWidth(kCardWidth);
    card_->setMaximumHeight(kCardMaxHeight);

    auto *layout = new QVBoxLayout(card_);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    auto *title = new QLabel(QStringLiteral("Add task connected from ") + sourceTaskName);
    title->setObjectName(QStringLiteral("pickerTitle"));
    title->setFont(AppTheme::font(TextRole::titleSmall));
    title->setWordWrap(true);
    auto *hint = new QLabel(QStringLiteral("Type to filter, \u2191\u2193 to highlight, Enter to add, Esc to cancel"));
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    hint->setFont(small);
    QPalette muted = hint->palette();
    muted.setColor(QPalette::WindowText, ThemeHelper::getSecondaryTextColor());
    hint->setPalette(muted);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("pickerSearch"));
    search_->setPlaceholderText(QStringLiteral("Search task types\u2026"));
    search_->addAction(MaterialIcons::icon(QStringLiteral("search"), ThemeHelper::getSecondaryTextColor()),
                       QLineEdit::LeadingPosition);
    // Lets the picker see the arrows, Enter and Esc before the line edit does.
    search_->installEventFilter(this);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("pickerList"));
    list_->setIconSize(QSize(28, 28));
    // Without tracking, itemEntered would fire only while a mouse button is held, and hovering
    // would not move the highlight.
    list_->setMouseTracking(true);
    // A click on a row must not take the focus from the search field, or typing and the arrows
    // would stop working.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setUniformItemSizes(true);
    empty_ = new QLabel(QStringLiteral("No matching task types"));
    empty_->setObjectName(QStringLiteral("pickerEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    QFont italic = empty_->font();
    italic.setItalic(true);
    empty_->setFont(italic);
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addWidget(search_);
    layout->addWidget(list_, 1);
    layout->addWidget(empty_);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        model_.setSearchText(text);
        refill();
    });
    // An Enter key press is consumed by eventFilter(), so it does not arrive here as well and
    // choose twice.
    connect(search_, &QLineEdit::returnPressed, this, [this] { choose(model_.confirmSelection()); });
    connect(list_, &QListWidget::itemEntered, this, [this](QListWidgetItem *item) {
        model_.setHighlightedIndex(list_->row(item));
        showHighlight();
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // refill() adds one row per filtered entry in the same order, so a row number is also an
        // index into this list.
        const QList<PaletteEntry> shown = model_.filtered();
        const int row = list_->row(item);
        if (row >= 0 && row < shown.size())
            choose(shown.at(row));
    });
    refill();
    // Deferred to the event loop, as the picker is not yet shown while it is being constructed.
    // With search_ as context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, search_, [this] { search_->setFocus(); });
}

// Rebuilds the rows from the model's current matches, then fits the list and the card to them. It
// has to follow a change of the search text, because showHighlight() and the click handler rely on
// rows and matches lining up.
void FlowTaskPicker::refill() {
    list_->clear();
    const QList<PaletteEntry> shown = model_.filtered();
    for (const PaletteEntry &entry : shown)
        new QListWidgetItem(entryIcon(entry), entry.name, list_);
    list_->setVisible(!shown.isEmpty());
    empty_->setVisible(shown.isEmpty());
    // As high as its rows within the card's limit.
    const int rows = int(shown.size());
    const int rowHeight = rows > 0 ? std::max(list_->sizeHintForRow(0), 30) : 30;
    // With rows of 30, three give a height of 96; eleven would give 336, which is cut to 320, and
    // the list scrolls.
    list_->setFixedHeight(std::min(rows * rowHeight + 6, kCardMaxHeight - 140));
    card_->adjustSize();
    showHighlight();
}

void FlowTaskPicker::showHighlight() {
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem *item = list_->item(i);
        QFont font = item->font();
        font.setBold(i == model_.highlightedIndex());
        item->setFont(font);
        // The empty brush on the other rows clears the mark left by the previous highlight.
        item->setBackground(i == model_.highlightedIndex() ? QBrush(ThemeHelper::getPrimaryColor().lighter(170))
                                                           : QBrush());
        if (ThemeHelper::isDarkTheme() && i == model_.highlightedIndex())
            item->setBackground(QBrush(ThemeHelper::getPrimaryColor().darker(220)));
    }
    if (model_.highlightedIndex() < list_->count())
        list_->scrollToItem(list_->item(model_.highlightedIndex()));
}

// Without an entry there is nothing to add, so the call does nothing and the picker stays as it
// is.
void FlowTaskPicker::choose(const std::optional<PaletteEntry> &entry) {
    if (entry && onSelected)
        onSelected(*entry);
}

void FlowTaskPicker::placeAt(const QPointF &point) {
    // Keeps the requested point, not the corrected one, so that resizeEvent() can place the card
    // afresh from it for the new size.
    position_ = point;
    const QPointF topLeft = taskPickerTopLeft(point, size());
    card_->move(topLeft.toPoint());
}

void FlowTaskPicker::resizeEvent(QResizeEvent *) { placeAt(position_); }

bool FlowTaskPicker::eventFilter(QObject *watched, QEvent *event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool ours = key->key() == Qt::Key_Escape || key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
                          key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Repeats of the picker's own keys are swallowed; for other keys false lets the line edit
        // act, so holding Backspace keeps deleting.
        if (key->isAutoRepeat())
            return ours; // a held key acts once
        switch (key->key()) {
        case Qt::Key_Escape:
            if (onCancel)
                onCancel();
            return true;
        case Qt::Key_Down:
            model_.moveHighlight(1);
            showHighlight();
            return true;
        case Qt::Key_Up:
            model_.moveHighlight(-1);
            showHighlight();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: choose(model_.confirmSelection()); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A plain QFrame ignores mouse presses, so those on the card's margins reach this handler too; the
// geometry test keeps them from cancelling.
void FlowTaskPicker::mousePressEvent(QMouseEvent *event) {
    // The backdrop: a click beside the card cancels.
    if (!card_->geometry().contains(event->position().toPoint()) && onCancel)
        onCancel();
}

void FlowTaskPicker::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 10));
}

} // namespace kto
