/*
 * Shows the join types as a wrapping row of cards and reports a click through chosen() without
 * changing the model itself. The owner is expected to update the model and build a new selector,
 * passing the card that was drawn as selected before. Each card compares that earlier state with
 * the model's present one and eases between the two looks when they differ. The layout uses a
 * single routine both to measure and to place the cards, so the height it reports matches what it
 * draws.
 */
#include "editors/join_type_selector.h"

#include "editors/join_editor_widgets.h"
#include "editors/join_table_editor_model.h"
#include "editors/join_type_venn_icon.h"
#include "theme/theme_helper.h"

#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>

namespace kto {

namespace {

// Blends each channel in a straight line: t = 0 gives from, t = 1 gives to, and a red of 1.0 going
// to 0.5 is 0.75 at t = 0.5. Alpha is not carried over; the result is opaque.
QColor mixed(const QColor &from, const QColor &to, double t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// One join type card; a click anywhere on it chooses its type. The card paints its own surface so that
// a change of selection eases between the two looks instead of jumping.
class JoinTypeCardWidget : public QFrame {
public:
    // look_ starts from the old state, while the selected property holds the new one from the
    // start.
    JoinTypeCardWidget(const JoinTypeCard &card, bool wasSelected, bool selected, const QString &left,
                       const QString &right, std::function<void()> onClick)
        : onClick_(std::move(onClick)), look_(wasSelected ? 1.0 : 0.0) {
        setObjectName(QStringLiteral("joinTypeCard_") + card.value);
        setCursor(Qt::PointingHandCursor);
        setProperty("selected", selected);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(4);
        column->addWidget(new JoinTypeVennIcon(card.venn, 64), 0, Qt::AlignHCenter);
        auto *title = joinBoldLabel(card.title);
        title->setAlignment(Qt::AlignCenter);
        title->setWordWrap(true);
        column->addWidget(title);
        QString html;
        // Joins the description into one HTML string, with left and right pieces replaced by the
        // side's name in its colour. Names and text are escaped, since a < or & in them would be
        // read as markup. The two-argument arg() fills both places in one pass, so a name
        // containing %1 is left as it is.
        for (const auto &[piece, text] : card.description) {
            if (piece == JoinTypeCard::Piece::text)
                html += text.toHtmlEscaped();
            else
                html += QStringLiteral("<b style=\"color:%1\">%2</b>")
                            .arg(joinSideColor(piece == JoinTypeCard::Piece::left ? 0 : 1).name(),
                                 (piece == JoinTypeCard::Piece::left ? left : right).toHtmlEscaped());
        }
        auto *description = new QLabel(html);
        description->setObjectName(QStringLiteral("joinTypeDescription"));
        description->setTextFormat(Qt::RichText);
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignCenter);
        QFont small = description->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        description->setFont(small);
        description->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getSecondaryTextColor().name()));
        column->addWidget(description);
        column->addStretch();
        // When the choice changes, the old card runs from 1 to 0 and the new one from 0 to 1; the
        // others start no animation. The animation is a child of the card and is deleted with it.
        if (wasSelected != selected) {
            auto *ease = new QVariantAnimation(this);
            ease->setObjectName(QStringLiteral("joinTypeCardEase"));
            ease->setDuration(200);
            ease->setStartValue(look_);
            ease->setEndValue(selected ? 1.0 : 0.0);
            connect(ease, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                look_ = value.toDouble();
                update();
            });
            ease->start();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor surface = ThemeHelper::getSurfaceBackgroundColor();
        const double alpha = ThemeHelper::isDarkTheme() ? 0.22 : 0.08;
        // At look_ 0 this is the plain surface; at 1 it is the window colour tinted with the left
        // side's colour, by 22 percent in a dark theme and 8 in a light one.
        const QColor fill = mixed(surface, mixed(palette().window().color(), joinSideColor(0), alpha), look_);
        // The border grows from 1 to 2 pixels. A pen is centred on its path, so the rectangle is
        // drawn in by half the border to keep the stroke inside the widget.
        const double border = 1.0 + look_;
        painter.setPen(QPen(mixed(ThemeHelper::getPrimaryBorderColor(), joinSideColor(0), look_), border));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 8, 8);
    }
    // Acts on release, so dragging off the card before letting go cancels the click. The callback
    // is queued, as it may lead to this card being replaced, and is dropped if the card is deleted
    // first.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_)
            QTimer::singleShot(0, this, onClick_);
    }

private:
    std::function<void()> onClick_;
    double look_; // 0 the plain card, 1 the selected one
};

// The cards in rows that wrap: each card (width - 24) / 4 wide, kept between 120 and 200, so four share
// a row from a width of 504 on; the cards of a row share its height.
class JoinTypeCardLayout : public QLayout {
public:
    static constexpr int kGap = 8;
    static int cardWidth(int available) { return std::clamp((available - 3 * kGap) / 4, 120, 200); }

    // A layout class must delete its own items. The loop ends when takeAt(0) returns null; the
    // cards themselves belong to their parent widget.
    ~JoinTypeCardLayout() override {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem *item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    // An index out of range gives null, which is how Qt's layout code detects the end.
    QLayoutItem *itemAt(int index) const override { return items_.value(index); }
    QLayoutItem *takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    // cardWidth(0) is clamped to 120, where one card fits per row, so the minimum height is that
    // of all cards stacked.
    QSize minimumSize() const override { return {cardWidth(0), heightForWidth(cardWidth(0))}; }
    QSize sizeHint() const override {
        // The preferred width is four cards at their widest: 4 * 200 + 3 * 8 = 824.
        const int wide = 4 * cardWidth(4 * 200 + 3 * kGap) + 3 * kGap;
        return {wide, heightForWidth(wide)};
    }
    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    // Returns the total height for the width of rect, and moves the items when place is true.
    int arrange(const QRect &rect, bool place) const {
        const int width = cardWidth(rect.width());
        // The last card in a row needs no gap after it, so one gap is added to the width first. At
        // 400 the cards are 120 wide and 408 / 128 gives 3 per row; at 100 the division gives 0,
        // which is raised to 1.
        const int perRow = std::max(1, (rect.width() + kGap) / (width + kGap));
        int y = rect.y();
        for (int first = 0; first < items_.size(); first += perRow) {
            const int last = std::min<int>(first + perRow, int(items_.size()));
            int height = 0;
            for (int i = first; i < last; ++i)
                height = std::max(height, items_[i]->hasHeightForWidth() ? items_[i]->heightForWidth(width)
                                                                         : items_[i]->sizeHint().height());
            for (int i = first; place && i < last; ++i)
                items_[i]->setGeometry(QRect(rect.x() + (i - first) * (width + kGap), y, width, height));
            y += height + kGap;
        }
        // Takes off the gap added after the last row: two rows of 150 give 308, not 316. Without
        // items there is no such gap, and the result is 0.
        return items_.isEmpty() ? 0 : y - kGap - rect.y();
    }

    QList<QLayoutItem *> items_;
};

} // namespace

JoinTypeSelector::JoinTypeSelector(const JoinTableEditorModel &model, const QString &shownCard, QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(joinBoldLabel(QStringLiteral("Join Type")));
    column->addWidget(joinMutedLabel(QStringLiteral("Choose how rows from the two inputs are matched.")));
    auto *cardRow = new QWidget;
    cardRow->setObjectName(QStringLiteral("joinTypeCards"));
    auto *cards = new JoinTypeCardLayout;
    cardRow->setLayout(cards);
    const QString selected = model.selectedJoinCard();
    for (const JoinTypeCard &card : JoinTableEditorModel::joinTypeCards()) {
        // Copied for the click callback, which runs long after this loop has ended.
        const QString value = card.value;
        cards->addWidget(new JoinTypeCardWidget(card, card.value == shownCard, card.value == selected,
                                                model.sideName(0), model.sideName(1),
                                                [this, value] { emit chosen(value); }));
    }
    column->addWidget(cardRow);
}

} // namespace kto
