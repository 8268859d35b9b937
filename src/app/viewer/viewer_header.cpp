/*
 * Paints the column headers of the table viewer and measures the width their text needs. A section
 * stacks up to three lines: the name with an optional sort arrow, the signs and the type, all
 * fetched from the model's headerData under separate roles. paintSection takes its colours from
 * the colors member, which has the shape colorsFor builds, and its fonts from fontsFor, asking for
 * a smaller set when the lines are too tall. Measuring and painting share arrowAdvance, so both
 * reserve the same room for the arrow.
 */
#include "viewer/viewer_header.h"

#include "theme/app_theme.h"
#include "viewer/table_viewer_model.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kto {

namespace {

// The arrow stands 6 pixels after the name.
int arrowAdvance(const QFont &arrowFont, const QString &arrow) {
    // The gap is part of the result, so an arrow 14 pixels wide takes 20, and without an arrow no
    // gap is left. paintSection takes the same 6 off again when it draws the arrow.
    return arrow.isEmpty() ? 0 : QFontMetrics(arrowFont).horizontalAdvance(arrow) + 6;
}

} // namespace

// Both branches fill nine colours by position, so their order must match the fields of Colors. The
// sorted, filtered and sign colours are set afterwards and come from the scheme in either theme.
ViewerHeader::Colors ViewerHeader::colorsFor(const AppTheme &theme) {
    const ColorScheme &s = theme.scheme;
    Colors c;
    if (s.dark) {
        // The record column and the header row keep their green and blue, half way from the surface to the
        // container: on the full containers the light texts stood at 2.5:1 (record numbers) and 3.5:1 (types).
        c = {mixColors(s.surface, s.secondaryContainer, 0.5),
             s.onSecondaryContainer,
             mixColors(s.surface, s.primaryContainer, 0.5),
             s.onPrimaryContainer,
             s.surface,
             s.surfaceVariant,
             s.outlineVariant,
             s.onSurface,
             withOpacity(s.primary, 0.22)};
    } else {
        c = {QColor(0xE8, 0xF5, 0xE9), QColor(0x2E, 0x7D, 0x32), QColor(0xE3, 0xF2, 0xFD),
             QColor(0x0D, 0x47, 0xA1), QColor(Qt::white),        QColor(0xF5, 0xF5, 0xF5),
             QColor(0xE0, 0xE0, 0xE0), QColor(0x21, 0x21, 0x21), withOpacity(s.primary, 0.22)};
    }
    c.sortedHeader = s.errorContainer;
    c.sortedHeaderText = s.onErrorContainer;
    c.sortBar = s.error;
    // The dark theme's error colour hardly stands out on its error container: the arrow takes the name's.
    c.sortArrow = s.dark ? s.onErrorContainer : s.error;
    c.filteredHeader = s.tertiaryContainer;
    c.filteredHeaderText = s.onTertiaryContainer;
    c.signs = s.primary;
    return c;
}

ViewerHeader::Fonts ViewerHeader::fontsFor(const QFont &base, double scale) {
    const auto sized = [&](int pixels, bool bold) {
        QFont font = base;
        // Fractions are cut off: at a scale of 0.75 the sizes 13, 18, 12 and 11 become 9, 13, 9
        // and 8. The floor of 6 also keeps the size valid when the scale is zero or less.
        font.setPixelSize(std::max(6, int(pixels * scale)));
        font.setBold(bold);
        return font;
    };
    return {sized(13, true), sized(18, false), sized(12, true), sized(11, false)};
}

int ViewerHeader::textWidth(const QFont &font, const QString &text) {
    // Rounded up so that a fraction of a pixel is not lost: 80.2 gives 81. Only the first 400
    // characters count, which bounds the work and the width for very long text.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text.left(400))));
}

// The widest line decides: a name of 80 with an arrow advance of 20, signs of 60 and a type of 90
// give 100. The 12 pixels paintSection leaves free on either side are not included.
int ViewerHeader::contentWidth(const Fonts &fonts, const QString &name, const QString &arrow, const QString &signs,
                               const QString &type) {
    return std::max({textWidth(fonts.name, name) + arrowAdvance(fonts.arrow, arrow), textWidth(fonts.signs, signs),
                     textWidth(fonts.type, type)});
}

// Draws the whole section without the base class, background first and text last. Without a model
// nothing is painted.
void ViewerHeader::paintSection(QPainter *painter, const QRect &rect, int section) const {
    if (!model())
        return;
    const auto part = [&](int role) { return model()->headerData(section, Qt::Horizontal, role); };
    const int kind = part(Qt::UserRole).toInt(); // 1: the quick-sort column, 2: a filtered column
    painter->save();
    painter->fillRect(rect, kind == 1 ? colors.sortedHeader : kind == 2 ? colors.filteredHeader : colors.header);
    // The bar is 4 pixels wide and stays inside the 12 pixel margin, clear of the text.
    if (kind == 1)
        painter->fillRect(QRect(rect.left(), rect.top(), 4, rect.height()), colors.sortBar);
    painter->setPen(colors.gridLine);
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    const QColor text = kind == 1 ? colors.sortedHeaderText : kind == 2 ? colors.filteredHeaderText : colors.headerText;
    // Only the right flag is looked at; centred or missing alignment is drawn from the left.
    const bool right = Qt::Alignment(part(Qt::TextAlignmentRole).toInt()) & Qt::AlignRight;
    const QString name = part(TableViewerModel::kHeaderNameRole).toString();
    const QString arrow = part(TableViewerModel::kHeaderArrowRole).toString();
    const QString signs = part(TableViewerModel::kHeaderSignsRole).toString();
    const QString type = part(TableViewerModel::kHeaderTypeRole).toString();
    const QRect area = rect.adjusted(12, 2, -12, -2);
    Fonts fonts = fontsFor(font());
    // Must add up the same lines and the same 1 pixel gap as the drawing below, or the block is no
    // longer centred.
    const auto height = [&](const Fonts &f) {
        const int nameLine =
            std::max(QFontMetrics(f.name).height(), arrow.isEmpty() ? 0 : QFontMetrics(f.arrow).height());
        return nameLine + (signs.isEmpty() ? 0 : 1 + QFontMetrics(f.signs).height()) +
               (type.isEmpty() ? 0 : QFontMetrics(f.type).height());
    };
    // Lines needing 60 pixels in an area of 45 are set again at a scale of 0.75.
    if (const int needed = height(fonts); needed > area.height())
        fonts = fontsFor(font(), double(area.height()) / needed);
    int y = area.top() + (area.height() - height(fonts)) / 2;
    const Qt::Alignment align = Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft);

    const QFontMetrics nameMetrics(fonts.name);
    const int arrowWidth = arrowAdvance(fonts.arrow, arrow);
    // The arrow's room is taken off first, so a long name is shortened and the arrow stays
    // visible. In a very narrow column the name's width stops at zero.
    const QString shownName = nameMetrics.elidedText(name, Qt::ElideRight, std::max(0, area.width() - arrowWidth));
    const int nameWidth = nameMetrics.horizontalAdvance(shownName);
    const int nameLine = std::max(nameMetrics.height(), arrow.isEmpty() ? 0 : QFontMetrics(fonts.arrow).height());
    // QRect::right() is the last pixel inside, hence the + 1. With the area from 12 and 100 wide,
    // a name of 50 and an arrow of 20 start at 112 - 50 - 20 = 42, so both move as one block.
    const int x = right ? area.right() + 1 - nameWidth - arrowWidth : area.left();
    painter->setFont(fonts.name);
    painter->setPen(text);
    painter->drawText(QRect(x, y, nameWidth, nameLine), int(Qt::AlignVCenter | Qt::AlignLeft), shownName);
    if (!arrow.isEmpty()) {
        painter->setFont(fonts.arrow);
        painter->setPen(colors.sortArrow);
        painter->drawText(QRect(x + nameWidth + 6, y, arrowWidth - 6, nameLine), int(Qt::AlignVCenter | Qt::AlignLeft),
                          arrow);
    }
    y += nameLine;
    // Each call moves y down by its own height, so the order of the calls is the order of the
    // lines.
    const auto line = [&](const QFont &lineFont, const QColor &color, const QString &lineText) {
        const QFontMetrics metrics(lineFont);
        painter->setFont(lineFont);
        painter->setPen(color);
        painter->drawText(QRect(area.left(), y, area.width(), metrics.height()), int(align),
                          metrics.elidedText(lineText, Qt::ElideRight, area.width()));
        y += metrics.height();
    };
    if (!signs.isEmpty()) {
        y += 1;
        line(fonts.signs, colors.signs, signs);
    }
    if (!type.isEmpty())
        line(fonts.type, withOpacity(text, 0.88), type);
    painter->restore();
}

} // namespace kto
