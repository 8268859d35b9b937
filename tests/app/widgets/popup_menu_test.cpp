// A destructive menu entry is red in its label, not only in its icon, and stays readable on the menu of
// every theme; the other entries keep the plain text colour.

#include "widgets/popup_menu.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

namespace kto {
namespace {

// The pixels of the entry's label (right of the icon column) nearest the given colour.
int inkPixels(const QImage &image, const QRect &row, const QColor &ink) {
    int count = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left() + row.width() / 4; x <= row.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - ink.red()) + std::abs(pixel.green() - ink.green()) +
                    std::abs(pixel.blue() - ink.blue()) <
                60)
                ++count;
        }
    return count;
}

double luminance(const QColor &c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

TEST(PopupMenu, TheDestructiveEntrysLabelIsRedAndReadableInEveryTheme) {
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme(), &AppTheme::calmTheme()}) {
        SCOPED_TRACE(theme->name.toStdString());
        AppTheme::apply(app, *theme);
        PopupMenu menu;
        QAction *open = menu.addAction(QStringLiteral("View Data"));
        QAction *remove = menu.addAction(QStringLiteral("Delete"));
        PopupMenu::markDestructive(remove);
        menu.adjustSize();
        const QImage image = menu.grab().toImage();
        const QColor red = ThemeHelper::getErrorColor();
        EXPECT_GT(inkPixels(image, menu.actionGeometry(remove), red), 8) << "the label is painted red";
        EXPECT_EQ(inkPixels(image, menu.actionGeometry(open), red), 0) << "a plain entry stays plain";

        const QColor background = image.pixelColor(menu.actionGeometry(remove).topRight() - QPoint(2, -2));
        const double a = luminance(red) + 0.05;
        const double b = luminance(background) + 0.05;
        EXPECT_GE(std::max(a, b) / std::min(a, b), 3.0) << "large-text contrast on the menu's own background";
    }
    AppTheme::apply(app, AppTheme::lightTheme());
}

} // namespace
} // namespace kto
