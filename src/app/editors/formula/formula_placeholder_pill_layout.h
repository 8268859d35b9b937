#pragma once

// The sizes both layers of a placeholder pill agree on: the hidden, widened word in the text and the
// pill painted over it.

#include "theme/app_theme.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace kto {

struct FormulaPlaceholderPillColors {
    QColor fill;
    QColor border;
    QColor text;
    QColor selectedFill;
    QColor selectedBorder;
    static FormulaPlaceholderPillColors outlined(const ColorScheme &scheme);
    bool operator==(const FormulaPlaceholderPillColors &) const = default;
};

struct FormulaPlaceholderPillLayout {
    static QFont pillLabelFont(const QFont &base);
    // The label's width plus room for the pill's padding and outline.
    static qreal targetPillWidth(const QString &word, const QFont &base);
    static qreal measureTextWidth(const QString &text, const QFont &font);
    // The letter spacing that widens the word in the base font to its pill: the missing width spread over
    // the gaps between its characters (all of it for one character, none for an empty word).
    static qreal letterSpacingFor(const QString &word, const QFont &base);
    static qreal letterSpacingFor(qsizetype characters, qreal naturalWidth, qreal targetWidth);
};

} // namespace kto
