/*
 * Keeps a field's text and selection readable as one value and hides the placeholder words in it,
 * so that something else can be painted in their place. The field itself holds the text: writes go
 * straight to it, and its three change signals all end in one function that compares the field
 * with the last value reported and signals only a difference. The highlighter works separately on
 * the field's document and changes how characters look, not what they are.
 */
#include "editors/formula/formula_rich_text_controller.h"

#include "editors/formula/formula_placeholder_pill_layout.h"
#include "widgets/text_field_edits.h"

#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextEdit>
#include <algorithm>

namespace kto {

// Lays each placeholder word out transparent and widened to its pill. The block state carries whether
// the block ends inside a single-quoted literal, so a quote typed on one line re-lays the lines after it.
class FormulaPlaceholderHighlighter : public QSyntaxHighlighter {
public:
    FormulaPlaceholderHighlighter(QTextEdit *field, QRegularExpression pattern)
        : QSyntaxHighlighter(field->document()), field_(field), pattern_(std::move(pattern)) {}

protected:
    void highlightBlock(const QString &text) override {
        // The first block has no predecessor and reads -1, which counts as unquoted.
        const bool quotedBefore = previousBlockState() == 1;
        const QFont base = field_->font();
        for (auto it = pattern_.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const int start = static_cast<int>(m.capturedStart());
            // The catalog sees this line alone, so its answer is flipped when the line starts
            // inside a literal. With a literal opened above, X in the line abc' + X has one quote
            // before it: true here and true before, so X lies outside and is hidden from view.
            if (FormulaPlaceholderCatalog::isInsideSingleQuotes(text, start) != quotedBefore)
                continue;
            QTextCharFormat hidden;
            hidden.setForeground(Qt::transparent);
            hidden.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            hidden.setFontLetterSpacing(FormulaPlaceholderPillLayout::letterSpacingFor(m.captured(), base));
            setFormat(start, static_cast<int>(m.capturedLength()), hidden);
        }
        setCurrentBlockState(
            FormulaPlaceholderCatalog::isInsideSingleQuotes(text, static_cast<int>(text.size())) != quotedBefore ? 1
                                                                                                                 : 0);
    }

private:
    QTextEdit *field_;
    QRegularExpression pattern_;
};

FormulaRichTextController::FormulaRichTextController(QTextEdit *field, QRegularExpression placeholderPattern)
    : QObject(field), field_(field), pattern_(std::move(placeholderPattern)),
      highlighter_(new FormulaPlaceholderHighlighter(field, pattern_)) {
    // Recorded before the signals are connected, so the text the field starts with is not reported
    // as a change.
    lastText_ = text();
    lastValue_ = value();
    connect(field, &QTextEdit::textChanged, this, &FormulaRichTextController::notify);
    connect(field, &QTextEdit::cursorPositionChanged, this, &FormulaRichTextController::notify);
    connect(field, &QTextEdit::selectionChanged, this, &FormulaRichTextController::notify);
}

QString FormulaRichTextController::text() const { return field_->toPlainText(); }

TextFieldValue FormulaRichTextController::value() const { return textFieldValue(field_); }

void FormulaRichTextController::setValue(const TextFieldValue &value) {
    // Setting the text clears the undo history, so an equal text is left alone and only the
    // selection moves.
    if (value.text != text())
        field_->setPlainText(value.text);
    QTextCursor cursor = field_->textCursor();
    const int size = static_cast<int>(value.text.size());
    if (value.hasValidSelection()) {
        // Setting the anchor first and then the caret keeps the direction of a backward selection.
        // Both are capped at the end: in a text of 4 characters, base 9 becomes 4.
        cursor.setPosition(std::min(value.selectionBase, size));
        cursor.setPosition(std::min(value.selectionExtent, size), QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(size);
    }
    field_->setTextCursor(cursor);
    notify();
}

void FormulaRichTextController::applyEdit(const TextFieldEdit &edit) { applyTextFieldEdit(field_, edit); }

QList<FormulaTextRange> FormulaRichTextController::placeholderMatches() const {
    return FormulaPlaceholderCatalog::placeholderMatches(text(), pattern_);
}

std::optional<FormulaTextRange> FormulaRichTextController::placeholderRangeAt(int offset) const {
    return FormulaPlaceholderCatalog::placeholderRangeAt(text(), pattern_, offset);
}

void FormulaRichTextController::notify() {
    // The editor reports one edit through several signals; listeners hear of each new state once.
    const TextFieldValue now = value();
    if (now == lastValue_)
        return;
    const bool textChanged = now.text != lastText_;
    lastText_ = now.text;
    lastValue_ = now;
    emit changed(textChanged);
}

} // namespace kto
