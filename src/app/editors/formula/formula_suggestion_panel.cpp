/*
 * Shows grouped suggestions in a framed list with a key hint above it and a thin busy bar while
 * more are loading. Each fill rebuilds the rows and stores what the delegate needs as item data,
 * including the suggestion's position in the list passed in; a click reports that position back.
 * Headings carry no position, and that absence is how painting, clicks and highlighting tell them
 * from suggestions. The delegate measures and paints with the same layout code, and the panel adds
 * up those measured heights to size the list.
 */
#include "editors/formula/formula_suggestion_panel.h"

#include "theme/app_theme.h"

#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kto {

namespace {

// Limits the whole panel, so the list gets what the margins, hint and busy bar leave.
constexpr int kMaxPanelHeight = 220;
enum Role { IndexRole = Qt::UserRole, LabelRole, DetailRole, FunctionRole, HighlightRole };

// The highlight changes the weight and with it the label's width, so measuring has to use the same
// flags as painting.
QFont labelFont(bool function, bool highlighted) {
    QFont font = function ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPixelSize(13);
    font.setWeight(highlighted ? QFont::DemiBold : QFont::Medium);
    return font;
}

QFont detailFont() {
    QFont font;
    font.setPixelSize(12);
    return font;
}

// The text laid out in at most `maxLines` lines of the width, the last one cut with an ellipsis.
QStringList linesWithin(const QString &text, const QFont &font, qreal width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where the line breaks, so it must be set before the line's length is
        // read.
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text, not just its own part, so the
        // ellipsis appears only if that rest is too wide. With two lines allowed, this happens
        // once one line is stored.
        if (lines.size() == maxLines - 1) {
            lines << QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

// One suggestion row: the label and, beside it, the detail in at most two smaller lines.
class SuggestionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        if (!index.data(IndexRole).isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const ColorScheme &scheme = AppTheme::current().scheme;
        const bool highlighted = index.data(HighlightRole).toBool();
        if (highlighted)
            painter->fillRect(option.rect, withOpacity(scheme.primaryContainer, 0.55));
        // Uses the row's real rectangle, while the size hint may have used the viewport's width;
        // equal widths give equal line breaks.
        const Layout l = layoutFor(option.rect, index);
        painter->setFont(l.labelFont);
        painter->setPen(scheme.onSurface);
        painter->drawText(
            l.label, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
            QFontMetricsF(l.labelFont).elidedText(index.data(LabelRole).toString(), Qt::ElideRight, l.label.width()));
        painter->setFont(detailFont());
        painter->setPen(scheme.onSurfaceVariant);
        painter->drawText(l.detail, Qt::AlignLeft | Qt::AlignTop, l.detailLines.join(QLatin1Char('\n')));
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        if (!index.data(IndexRole).isValid())
            return QStyledItemDelegate::sizeHint(option, index);
        // Item views ask before the row has a rectangle: measure against the list's viewport.
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        // Falls back from the row's width to the viewport's, then to 0; the floor of 200 below
        // keeps a list not yet laid out from wrapping its details into slivers.
        const int width = option.rect.width() > 0 ? option.rect.width() : view ? view->viewport()->width() : 0;
        const Layout l = layoutFor(QRect(0, 0, std::max(width, 200), 0), index);
        const int detailHeight = static_cast<int>(QFontMetricsF(detailFont()).lineSpacing() * l.detailLines.size());
        // The taller of label and details decides the height, plus 5 pixels above and below: a
        // label of 16 beside two detail lines of 15 gives 30 + 10 = 40.
        return {option.rect.width(), std::max(static_cast<int>(std::ceil(l.label.height())), detailHeight) + 2 * kPad};
    }

private:
    static constexpr int kPad = 5;
    struct Layout {
        QFont labelFont;
        QRectF label;
        QRectF detail;
        QStringList detailLines;
    };
    static Layout layoutFor(const QRect &rect, const QModelIndex &index) {
        Layout l;
        l.labelFont = labelFont(index.data(FunctionRole).toBool(), index.data(HighlightRole).toBool());
        const QRectF inner = QRectF(rect).adjusted(10, kPad, -10, -kPad);
        // The label takes its own width, up to 60% of the row inside the padding. In a row 300
        // wide the inside is 280, so a long label stops at 168, the detail starts at 10 + 168 + 12
        // = 190 and has 100 left. The extra pixel keeps a label that just fits from being cut.
        const qreal labelWidth = std::min(
            QFontMetricsF(l.labelFont).horizontalAdvance(index.data(LabelRole).toString()) + 1, inner.width() * 0.6);
        l.label = QRectF(inner.left(), inner.top(), labelWidth, QFontMetricsF(l.labelFont).height());
        const QString detail = index.data(DetailRole).toString();
        const qreal detailLeft = l.label.right() + 12;
        const qreal detailWidth = std::max<qreal>(inner.right() - detailLeft, 40);
        if (!detail.isEmpty())
            l.detailLines = linesWithin(detail, detailFont(), detailWidth, 2);
        l.detail = QRectF(detailLeft, inner.top() + 1, detailWidth,
                          QFontMetricsF(detailFont()).lineSpacing() * l.detailLines.size() + 2);
        return l;
    }
};

} // namespace

// The children start without a parent; adding them to the layout below makes the panel their
// owner.
FormulaSuggestionPanel::FormulaSuggestionPanel(QWidget *parent)
    : QFrame(parent), list_(new QListWidget), progress_(new QProgressBar), hint_(new QLabel) {
    setObjectName(QStringLiteral("formulaSuggestionPanel"));
    const ColorScheme &scheme = AppTheme::current().scheme;
    setStyleSheet(
        QStringLiteral("#formulaSuggestionPanel{background:%1;border:1px solid %2;border-radius:8px;}"
                       "#formulaSuggestionPanel QListWidget{background:transparent;border:none;}")
            .arg(cssColor(scheme.dark ? scheme.surfaceVariant : scheme.surface), cssColor(scheme.outlineVariant)));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(withOpacity(scheme.shadow, 0.3));
    setGraphicsEffect(shadow);
    setMaximumHeight(kMaxPanelHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 4, 6);
    column->setSpacing(4);
    hint_->setText(QString::fromUtf8("↑↓ to highlight · Tab to insert · click blue pills to edit"));
    hint_->setFont(AppTheme::font(TextRole::bodySmall));
    hint_->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(scheme.onSurfaceVariant)));
    column->addWidget(hint_);
    // An empty range makes the bar show endless activity instead of a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(2);
    progress_->hide();
    column->addWidget(progress_);
    list_->setObjectName(QStringLiteral("formulaSuggestionList"));
    // A click on a row must leave the keyboard with the text field, where typing goes on.
    list_->setFocusPolicy(Qt::NoFocus);
    // A permanent scroll bar keeps the row width the same for short and long lists, so details do
    // not wrap anew when scrolling becomes necessary.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The mark is drawn from the highlight role; the view's own selection would be a second,
    // competing one.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setItemDelegate(new SuggestionDelegate(list_));
    list_->setUniformItemSizes(false);
    column->addWidget(list_, 1);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (item->data(IndexRole).isValid())
            emit picked(item->data(IndexRole).toInt());
    });
}

void FormulaSuggestionPanel::showSuggestions(const QList<FormulaAutocompleteSuggestion> &filtered, int highlight,
                                             bool loading) {
    list_->clear();
    progress_->setVisible(loading);
    QFont heading = AppTheme::font(TextRole::bodySmall);
    heading.setBold(true);
    heading.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    const ColorScheme &scheme = AppTheme::current().scheme;
    // Counts suggestions across groups and skips headings, so it matches positions in the filtered
    // list only while grouping keeps that list's order. With groups of 2 and 3 members the rows
    // get 0, 1 and 2, 3, 4, and highlight 3 marks the second row of the second group. A highlight
    // outside the range marks nothing.
    int index = 0;
    for (const auto &[group, members] : FormulaAutocompleteSource::groupSuggestions(filtered)) {
        auto *title = new QListWidgetItem(group.toUpper(), list_);
        // Without flags the heading is disabled and cannot be clicked.
        title->setFlags(Qt::NoItemFlags);
        title->setFont(heading);
        title->setForeground(scheme.onSurfaceVariant);
        for (const FormulaAutocompleteSuggestion &s : members) {
            auto *row = new QListWidgetItem(list_);
            row->setData(IndexRole, index);
            row->setData(LabelRole, s.label);
            row->setData(DetailRole, s.detail);
            row->setData(FunctionRole, s.group == QLatin1String("Functions"));
            row->setData(HighlightRole, index == highlight);
            row->setFlags(Qt::ItemIsEnabled);
            ++index;
        }
    }
    // Must come before the height is fitted: a child of a hidden panel counts as invisible, so the
    // busy bar's space would be left out.
    show();
    fitHeight();
    // Again once the panel has its width, which decides how many lines the details take.
    QTimer::singleShot(0, this, &FormulaSuggestionPanel::fitHeight);
}

void FormulaSuggestionPanel::fitHeight() {
    // As tall as the rows need, up to the panel's limit; the list scrolls beyond that.
    int rowsHeight = 2;
    for (int i = 0; i < list_->count(); ++i)
        rowsHeight += list_->sizeHintForRow(i);
    // Mirrors the layout in the constructor: 12 is the top and bottom margins, 4 the gap below the
    // hint, 6 the bar's height of 2 plus its gap. With a hint 16 high and no bar this is 32,
    // leaving the list at most 188. Change both places together.
    const int chrome = 12 + hint_->sizeHint().height() + 4 + (progress_->isVisible() ? 6 : 0);
    list_->setFixedHeight(std::min(rowsHeight, kMaxPanelHeight - chrome));
}

void FormulaSuggestionPanel::setHighlight(int highlight) {
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem *item = list_->item(i);
        // Every suggestion row is written, so the old mark is cleared in the same pass that sets
        // the new one.
        if (item->data(IndexRole).isValid())
            item->setData(HighlightRole, item->data(IndexRole).toInt() == highlight);
    }
}

QStringList FormulaSuggestionPanel::rowTexts() const {
    QStringList rows;
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem *item = list_->item(i);
        if (!item->data(IndexRole).isValid())
            rows << item->text();
        else
            rows << (item->data(HighlightRole).toBool() ? QStringLiteral("*") : QString()) +
                        item->data(LabelRole).toString();
    }
    return rows;
}

} // namespace kto
