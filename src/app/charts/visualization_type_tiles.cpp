/*
 * Shows the chart types as a row of checkable buttons of which one at a time is checked. The
 * constructor makes the tiles in a fixed order and keeps them in tiles_, and showChosen() finds a
 * tile by its position in that same order. A click is passed on through chosen(), while checking a
 * tile from code stays silent. recolour() makes the icons again from the type each tile carries as
 * a property.
 */
#include "charts/visualization_type_tiles.h"

#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace kto {

namespace {

// A chart type's tile icon: muted while not chosen, in the accent colour once chosen; bars lie flat.
QIcon chartTypeTileIcon(VisualizationChartType type, const QColor &accent) {
    // Bar and column share one glyph; the turn in `drawn` below is what tells them apart.
    QString name;
    switch (type) {
    case VisualizationChartType::bar:
    case VisualizationChartType::column: name = QStringLiteral("bar_chart"); break;
    case VisualizationChartType::line: name = QStringLiteral("show_chart"); break;
    case VisualizationChartType::area: name = QStringLiteral("area_chart"); break;
    case VisualizationChartType::pie: name = QStringLiteral("pie_chart"); break;
    case VisualizationChartType::scatter: name = QStringLiteral("scatter_plot"); break;
    }
    // Older icon fonts lack the newest glyphs; a close relative stands in.
    if (!MaterialIcons::hasGlyph(name))
        name =
            type == VisualizationChartType::scatter ? QStringLiteral("bubble_chart") : QStringLiteral("insert_chart");
    // Draws the glyph in one colour, turned a quarter for bars, so that both states of the icon
    // come out in the same shape.
    const auto drawn = [&](const QColor &color) {
        QPixmap pixmap = MaterialIcons::pixmap(name, 22, color);
        return type == VisualizationChartType::bar ? pixmap.transformed(QTransform().rotate(90)) : pixmap;
    };
    QIcon icon;
    // A checkable button paints the Off picture while unchecked and the On picture while checked,
    // so choosing a tile needs no new icon.
    icon.addPixmap(drawn(ThemeHelper::getSecondaryTextColor()), QIcon::Normal, QIcon::Off);
    icon.addPixmap(drawn(accent), QIcon::Normal, QIcon::On);
    return icon;
}

} // namespace

VisualizationTypeTiles::VisualizationTypeTiles(QWidget *parent) : QWidget(parent) {
    auto *types = new QHBoxLayout(this);
    types->setContentsMargins(0, 0, 0, 0);
    // showChosen() holds the same list and matches it to tiles_ by index. A type added or moved
    // here has to be added or moved there too.
    const QList<VisualizationChartType> order = {VisualizationChartType::bar,  VisualizationChartType::column,
                                                 VisualizationChartType::line, VisualizationChartType::area,
                                                 VisualizationChartType::pie,  VisualizationChartType::scatter};
    const QColor accent = ThemeHelper::getPrimaryColor();
    for (VisualizationChartType type : order) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("chartTypeTile_") + visualizationChartTypeLabel(type));
        button->setText(visualizationChartTypeLabel(type));
        button->setCheckable(true);
        // Buttons with the same parent exclude one another: checking one unchecks the one before,
        // and clicking the checked tile leaves it checked.
        button->setAutoExclusive(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIcon(chartTypeTileIcon(type, accent));
        // recolour() reads the type back from this property.
        button->setProperty("chartType", int(type));
        button->setIconSize(QSize(22, 22));
        button->setFixedWidth(76);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred); // one height for the whole row
        QFont small = button->font();
        small.setPixelSize(11);
        button->setFont(small);
        // A label wider than the tile goes onto two lines rather than being cut.
        const QString label = visualizationChartTypeLabel(type);
        // The 76 is the fixed width set above, and 8 pixels go to the edges, so a label wider than
        // 68 pixels is broken at its first space.
        if (QFontMetrics(small).horizontalAdvance(label) > 76 - 8)
            button->setText(QString(label).replace(label.indexOf(QLatin1Char(' ')), 1, QLatin1Char('\n')));
        // The accessible name keeps the label on one line, whatever was done to the visible text.
        button->setAccessibleName(label);
        button->setStyleSheet(
            QStringLiteral("QToolButton { padding: 4px 2px; border: 1px solid %1; border-radius: 6px; } "
                           "QToolButton:checked { background: %2; border: 2px solid %3; font-weight: 600; }")
                .arg(cssColor(ThemeHelper::getPrimaryBorderColor()),
                     QStringLiteral("rgba(%1,%2,%3,0.12)").arg(accent.red()).arg(accent.green()).arg(accent.blue()),
                     cssColor(accent)));
        // clicked comes from a user's press and not from setChecked(), so showChosen() cannot set
        // off chosen(). Clicking the tile already checked does emit it again.
        connect(button, &QToolButton::clicked, this, [this, type] { emit chosen(type); });
        tiles_.append(button);
        types->addWidget(button);
    }
    types->addStretch();
}

// Qt ignores setChecked(false) on the checked button of an exclusive set. Going from bar to line,
// the call on bar at index 0 does nothing, and checking line at index 2 is what unchecks bar.
void VisualizationTypeTiles::showChosen(VisualizationChartType type) {
    const QList<VisualizationChartType> order = {VisualizationChartType::bar,  VisualizationChartType::column,
                                                 VisualizationChartType::line, VisualizationChartType::area,
                                                 VisualizationChartType::pie,  VisualizationChartType::scatter};
    for (int i = 0; i < order.size(); ++i)
        tiles_[i]->setChecked(order[i] == type);
}

void VisualizationTypeTiles::recolour() {
    // Both states are drawn again, so the checked tile stays correct without being checked anew.
    for (QToolButton *tile : tiles_)
        tile->setIcon(chartTypeTileIcon(VisualizationChartType(tile->property("chartType").toInt()),
                                        ThemeHelper::getPrimaryColor()));
}

} // namespace kto
