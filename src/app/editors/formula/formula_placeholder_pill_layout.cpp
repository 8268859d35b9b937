/*
 * Works out how wide a placeholder's pill is and how far the letters of the word beneath must be
 * spread to fill that width. The label font and the text font are measured separately, because the
 * two may differ in weight and spacing.
 */
#include "editors/formula/formula_placeholder_pill_layout.h"

#include <QFontMetricsF>
#include <cmath>

namespace kto {

namespace {
constexpr qreal kPillExtraWidth = 20 + 2 + 10; // padding, outline and breathing room
} // namespace

FormulaPlaceholderPillColors FormulaPlaceholderPillColors::outlined(const ColorScheme &scheme) {
    return {withOpacity(scheme.surface, 0.55), withOpacity(scheme.primary, 0.75), scheme.primary,
            withOpacity(scheme.primary, 0.20), scheme.primary};
}

QFont FormulaPlaceholderPillLayout::pillLabelFont(const QFont &base) {
    // Spacing is reset so that a base font which is already spread out does not widen the label as
    // well.
    QFont font = base;
    font.setWeight(QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return font;
}

qreal FormulaPlaceholderPillLayout::measureTextWidth(const QString &text, const QFont &font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

qreal FormulaPlaceholderPillLayout::targetPillWidth(const QString &word, const QFont &base) {
    return measureTextWidth(word, pillLabelFont(base)) + kPillExtraWidth;
}

qreal FormulaPlaceholderPillLayout::letterSpacingFor(qsizetype characters, qreal naturalWidth, qreal targetWidth) {
    qreal missing = targetWidth - naturalWidth;
    if (missing < 0)
        missing = 0; // a NaN stays as it is and so does its spacing
    // Five characters that are 40 wide and need 72 get 32 / 4 = 8 each. One character has no gap
    // to divide by.
    if (characters >= 2)
        return missing / static_cast<qreal>(characters - 1);
    return characters == 1 ? missing : 0;
}

qreal FormulaPlaceholderPillLayout::letterSpacingFor(const QString &word, const QFont &base) {
    return letterSpacingFor(word.size(), measureTextWidth(word, base), targetPillWidth(word, base));
}

} // namespace kto
