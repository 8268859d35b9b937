#pragma once

// The text of the rich formula field's visible editor, with its placeholder words laid out invisibly
// and widened (letter spacing) so the pill overlay can paint a pill with a label in their place. The
// characters stay real: caret movement, selection and editing work on them as on any other text.

#include "help/formula_placeholder_catalog.h"
#include "variables/text_field_value.h"

#include <QObject>
#include <QRegularExpression>
#include <optional>

class QTextEdit;

namespace kto {

class FormulaPlaceholderHighlighter;

class FormulaRichTextController : public QObject {
    Q_OBJECT
public:
    // The never-matching pattern turns pills off with the same class.
    FormulaRichTextController(QTextEdit *field, QRegularExpression placeholderPattern);

    QTextEdit *field() const { return field_; }
    QString text() const;
    // Base is the selection's anchor, extent the caret.
    TextFieldValue value() const;
    // A value without a valid selection puts the caret at the end.
    void setValue(const TextFieldValue &value);
    void applyEdit(const TextFieldEdit &edit);

    const QRegularExpression &placeholderPattern() const { return pattern_; }
    // Computed afresh from the current text on every call.
    QList<FormulaTextRange> placeholderMatches() const;
    std::optional<FormulaTextRange> placeholderRangeAt(int offset) const;

signals:
    // After every change of the text or of the selection; textChanged tells which.
    void changed(bool textChanged);

private:
    void notify();

    QTextEdit *field_;
    QRegularExpression pattern_;
    FormulaPlaceholderHighlighter *highlighter_;
    QString lastText_;
    TextFieldValue lastValue_;
};

} // namespace kto
