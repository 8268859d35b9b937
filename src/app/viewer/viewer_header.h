#pragma once

#include <QColor>
#include <QFont>
#include <QHeaderView>

namespace kto {

struct AppTheme;

// Draws every column header itself: the quick-sort column and the filtered columns in their own colours,
// and each line in its own font, cut with an ellipsis where the column is too narrow for it, so that a
// right-aligned header never loses the start of its text.
class ViewerHeader : public QHeaderView {
public:
    struct Colors {
        QColor recordHeader, recordText, header, headerText, evenRow, oddRow, gridLine, cellText, selected;
        QColor sortedHeader, sortedHeaderText, sortBar, sortArrow, filteredHeader, filteredHeaderText, signs;
    };
    // A column header's lines, each in its own font: the name (13, bold) with the sort arrow (18), the
    // filter signs (12, bold) and the type text (11). `scale` shrinks them all for a header they do not fit.
    struct Fonts {
        QFont name, arrow, signs, type;
    };

    static constexpr int kHeight = 56;

    explicit ViewerHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

    static Colors colorsFor(const AppTheme &theme);
    static Fonts fontsFor(const QFont &base, double scale = 1.0);
    // A text's width on one line, rounded up: the ellipsis cuts a text that is wider by a fraction of a pixel.
    static int textWidth(const QFont &font, const QString &text);
    // The width a header's lines need, without its padding.
    static int contentWidth(const Fonts &fonts, const QString &name, const QString &arrow, const QString &signs,
                            const QString &type);

    Colors colors;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int section) const override;
};

} // namespace kto
