/*
 * Draws rounded pills over the placeholder words of a text editor, on a transparent widget laid
 * over its viewport. No pill positions are stored: each paint calls pills(), which takes the
 * matches and the selection from the controller and asks textRangeBoxes() where the laid-out text
 * stands. Scrolling, layout updates and controller changes therefore need no more than a repaint.
 * The viewport's size is followed through an event filter, as no layout manages the overlay.
 */
#include "editors/formula/formula_placeholder_pill_overlay.h"

#include "editors/formula/formula_rich_text_controller.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace kto {

QList<QRectF> textRangeBoxes(const QTextEdit *field, int start, int end) {
    QList<QRectF> boxes;
    // Only the block that holds start is searched, so a range reaching into the next paragraph is
    // cut off at the end of this one.
    const QTextBlock block = field->document()->findBlock(start);
    const QTextLayout *layout = block.isValid() ? block.layout() : nullptr;
    if (!layout || layout->lineCount() == 0)
        return boxes;
    // Line positions are relative to the block's layout. Adding the layout's place in the document
    // and taking off the scroll values turns them into viewport coordinates.
    const QPointF origin =
        layout->position() - QPointF(field->horizontalScrollBar()->value(), field->verticalScrollBar()->value());
    const int blockStart = block.position();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // The range is cut to each wrapped line, in offsets within the block. For a block at 10,
        // the range 12 to 18 becomes 2 to 8; if the first line holds 5 characters, it yields 2 to
        // 5 there and 5 to 8 on the next line, so two boxes.
        const int from = std::max(start - blockStart, line.textStart());
        const int to = std::min(end - blockStart, line.textStart() + line.textLength());
        if (from >= to)
            continue;
        const qreal x1 = line.cursorToX(from);
        const qreal x2 = line.cursorToX(to);
        // In right-to-left text the end of a range lies left of its start, hence the smaller x as
        // the left edge and the absolute width.
        boxes << QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height()).translated(origin);
    }
    return boxes;
}

// The controller is kept as a plain pointer and read on each paint and viewport resize, so it must
// stay alive for as long as those can arrive.
FormulaPlaceholderPillOverlay::FormulaPlaceholderPillOverlay(FormulaRichTextController *controller)
    : QWidget(controller->field()->viewport()), controller_(controller) {
    setObjectName(QStringLiteral("formulaPlaceholderPillOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    QTextEdit *field = controller->field();
    field->viewport()->installEventFilter(this);
    setGeometry(field->viewport()->rect());
    connect(controller, &FormulaRichTextController::changed, this, &FormulaPlaceholderPillOverlay::refresh);
    connect(field->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(field->verticalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(field->document()->documentLayout(), &QAbstractTextDocumentLayout::update, this,
            qOverload<>(&QWidget::update));
    // A child added to a parent that is already on screen stays hidden until it is shown
    // explicitly.
    show();
}

void FormulaPlaceholderPillOverlay::refresh() {
    update();
    // Once more after the editor has laid the new text out, so pills never stand where the old text was.
    QTimer::singleShot(0, this, qOverload<>(&QWidget::update));
}

bool FormulaPlaceholderPillOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize && watched == controller_->field()->viewport())
        setGeometry(controller_->field()->viewport()->rect());
    // The resize is only observed; passing it on lets the viewport handle it as usual.
    return QWidget::eventFilter(watched, event);
}

QList<FormulaPlaceholderPillOverlay::Pill> FormulaPlaceholderPillOverlay::pills() const {
    QList<Pill> pills;
    const QString text = controller_->text();
    const TextFieldValue value = controller_->value();
    for (const FormulaTextRange &range : controller_->placeholderMatches()) {
        // A pill is active when a real selection covers its whole word. For a word at 4 to 9, the
        // selection 4 to 9 or 2 to 12 counts, while 5 to 9 or a bare caret does not.
        const bool active = value.hasValidSelection() && value.selectionStart() <= range.start &&
                            range.end <= value.selectionEnd() && !value.isCollapsed();
        for (const QRectF &box : textRangeBoxes(controller_->field(), range.start, range.end))
            pills.push_back({QRectF(box.left(), box.top() - 4, box.width(), box.height() + 8),
                             text.mid(range.start, range.end - range.start), active});
    }
    return pills;
}

void FormulaPlaceholderPillOverlay::paintEvent(QPaintEvent *) {
    const QList<Pill> all = pills();
    if (all.isEmpty())
        return;
    const FormulaPlaceholderPillColors colors = FormulaPlaceholderPillColors::outlined(AppTheme::current().scheme);
    const QFont label = FormulaPlaceholderPillLayout::pillLabelFont(controller_->field()->font());
    const QColor base = controller_->field()->viewport()->palette().color(QPalette::Base);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(label);
    for (const Pill &pill : all) {
        // Half the height as radius makes both ends full half circles.
        const qreal radius = pill.rect.height() / 2;
        // The field's own background first: a selected word is drawn in the selection's text colour,
        // which would otherwise show through the pill.
        painter.setPen(Qt::NoPen);
        painter.setBrush(base);
        painter.drawRoundedRect(pill.rect, radius, radius);
        painter.setPen(QPen(pill.active ? colors.selectedBorder : colors.border, pill.active ? 1.5 : 1.0));
        painter.setBrush(pill.active ? colors.selectedFill : colors.fill);
        painter.drawRoundedRect(pill.rect, radius, radius);
        painter.setPen(colors.text);
        painter.drawText(pill.rect, Qt::AlignCenter | Qt::TextSingleLine, pill.word);
    }
}

} // namespace kto
