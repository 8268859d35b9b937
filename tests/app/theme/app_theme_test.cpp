/*
 * Pins the colours of the light, dark and calm themes and checks that what is drawn with them can
 * be read. The first tests compare ThemeHelper's answers with fixed values and the choice of theme
 * with its mode string; later ones apply a theme to the running application, render menus, check
 * boxes, combo boxes and buttons, and measure the pixels. The contrast ratio is the common measure
 * for both. AppTheme::apply changes the palette and style sheet of the whole application, so a
 * test that applies themes finishes on the light one and leaves the next test a known start.
 */
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "model/task/task_type_info.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(ThemeHelper, ColoursOfEachTheme) {
    // One row of expectations for each theme. The colours are written as 0xAARRGGBB, the form
    // QColor::rgba() returns, so alpha is compared as well.
    struct Case {
        const AppTheme &theme;
        bool dark, calm;
        quint32 error, success, warning, primary, onPrimary, text, secondaryText, border, surface, surfaceVariant;
    };
    // Filled by position: the ten colours share one type, so two swapped values would still
    // compile and show up only as a failed check below.
    const Case cases[] = {
        {AppTheme::lightTheme(), false, false, 0xFFD32F2F, 0xFF4CAF50, 0xFFFF9800, 0xFF1976D2, 0xFFFFFFFF, 0xFF212121,
         0xFF2E2E2E, 0xFFBDBDBD, 0xFFFFFFFF, 0xFFF5F5F5},
        {AppTheme::darkTheme(), true, false, 0xFFEF5350, 0xFF81C784, 0xFFFFB74D, 0xFF90CAF9, 0xFF0D47A1, 0xFFE0E0E0,
         0xFFBDBDBD, 0xFF424242, 0xFF1E1E1E, 0xFF2D2D2D},
        {AppTheme::calmTheme(), true, true, 0xFFE57373, 0xFF5FA8D3, 0xFFFCBF49, 0xFF2A628F, 0xFFCAF0F8, 0xFFCAF0F8,
         0xFFB8D4E3, 0xFF3D6B8C, 0xFF152238, 0xFF1B4965},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.theme.name.toStdString());
        // The calm theme answers yes to both questions, so code that tells the three themes apart
        // has to ask for calm before it asks for dark.
        EXPECT_EQ(ThemeHelper::isDarkTheme(c.theme), c.dark);
        EXPECT_EQ(ThemeHelper::isCalmTheme(c.theme), c.calm);
        EXPECT_EQ(ThemeHelper::getErrorColor(c.theme).rgba(), c.error);
        EXPECT_EQ(ThemeHelper::getSuccessColor(c.theme).rgba(), c.success);
        EXPECT_EQ(ThemeHelper::getWarningColor(c.theme).rgba(), c.warning);
        EXPECT_EQ(ThemeHelper::getPrimaryColor(c.theme).rgba(), c.primary);
        EXPECT_EQ(ThemeHelper::getOnPrimaryColor(c.theme).rgba(), c.onPrimary);
        EXPECT_EQ(ThemeHelper::getPrimaryTextColor(c.theme).rgba(), c.text);
        EXPECT_EQ(ThemeHelper::getSecondaryTextColor(c.theme).rgba(), c.secondaryText);
        EXPECT_EQ(ThemeHelper::getPrimaryBorderColor(c.theme).rgba(), c.border);
        EXPECT_EQ(ThemeHelper::getSurfaceBackgroundColor(c.theme).rgba(), c.surface);
        EXPECT_EQ(ThemeHelper::getSurfaceVariantBackgroundColor(c.theme).rgba(), c.surfaceVariant);
        // The disabled colours are not listed in the table but derived from its text colour, at 12
        // percent opacity for shapes and 38 percent for text. They are translucent and take their
        // final look from what lies behind them.
        EXPECT_EQ(ThemeHelper::getDisabledColor(c.theme), withOpacity(QColor::fromRgba(c.text), 0.12));
        EXPECT_EQ(ThemeHelper::getDisabledTextColor(c.theme), withOpacity(QColor::fromRgba(c.text), 0.38));
    }
}

TEST(ThemeHelper, OnlyTheCalmBackgroundMakesACalmTheme) {
    AppTheme almostCalm = AppTheme::calmTheme();
    // One step of blue away from the calm background, 0x2B in place of 0x2A, and the theme no
    // longer counts as calm. Whoever retouches that background has to keep isCalmTheme in step
    // with it.
    almostCalm.scheme.background = QColor::fromRgba(0xFF0D1B2B);
    EXPECT_FALSE(ThemeHelper::isCalmTheme(almostCalm));
    // With the calm mark gone, the error colour is that of the dark row in the table above.
    EXPECT_EQ(ThemeHelper::getErrorColor(almostCalm).rgba(), 0xFFEF5350u) << "a dark theme, not calm";
    AppTheme lightButCalmBackground = AppTheme::lightTheme();
    // The reverse case: all other colours are light, yet this background alone makes the theme
    // calm.
    lightButCalmBackground.scheme.background = QColor::fromRgba(0xFF0D1B2A);
    EXPECT_TRUE(ThemeHelper::isCalmTheme(lightButCalmBackground));
}

TEST(AppTheme, ThemeModeSelection) {
    // Addresses are compared, so the function has to return the shared theme objects and not
    // copies. The second argument says whether the system is dark; the three fixed modes are
    // paired with the value that would mislead them if it were used.
    EXPECT_EQ(&AppTheme::forThemeMode("light", true), &AppTheme::lightTheme());
    EXPECT_EQ(&AppTheme::forThemeMode("dark", false), &AppTheme::darkTheme());
    EXPECT_EQ(&AppTheme::forThemeMode("calm", false), &AppTheme::calmTheme()) << "calm even when the system is light";
    EXPECT_EQ(&AppTheme::forThemeMode("system", true), &AppTheme::darkTheme()) << "the system's dark is never calm";
    EXPECT_EQ(&AppTheme::forThemeMode("system", false), &AppTheme::lightTheme());
    EXPECT_EQ(&AppTheme::forThemeMode("Dark", false), &AppTheme::lightTheme()) << "comparison is case-sensitive";
}

TEST(AppTheme, ApplyingSetsTheWholeApplicationsPalette) {
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    AppTheme::apply(app, AppTheme::calmTheme());
    EXPECT_EQ(&AppTheme::current(), &AppTheme::calmTheme());
    // Base is the fill behind editable text, and it takes the calm theme's surface colour from the
    // table above.
    EXPECT_EQ(QApplication::palette().color(QPalette::Base).rgba(), 0xFF152238u);
    // Qt writes such a colour with alpha first, so this is the opaque f77f00.
    EXPECT_TRUE(app.styleSheet().contains("#fff77f00")) << "focused fields take the calm accent";
    // A second apply has to replace what the first one set, and it leaves the application light
    // for the tests that follow.
    AppTheme::apply(app, AppTheme::lightTheme());
    EXPECT_EQ(QApplication::palette().color(QPalette::Text).rgba(), 0xFF212121u);
}

} // namespace

namespace {

// Text over what it is drawn on, in every theme: primary and secondary (helper, hint) texts on the
// surfaces, cards, dialogs and field fills, the placeholder of a field, and the texts on filled bars
// and buttons.
TEST(ThemeHelper, EveryTextPairOfEachThemeIsReadable) {
    // Lays a translucent colour over an opaque one as painting does: each channel is top times
    // alpha plus bottom times the rest, so white at 0.5 over black gives mid grey. The contrast is
    // then measured on the colour the eye sees.
    const auto over = [](const QColor &top, const QColor &bottom) {
        const double a = top.alphaF();
        return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                                top.blueF() * a + bottom.blueF() * (1 - a));
    };
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme(), &AppTheme::calmTheme()}) {
        const ColorScheme &s = theme->scheme;
        const QColor secondary = ThemeHelper::getSecondaryTextColor(*theme);
        const QList<std::tuple<const char *, QColor, QColor>> pairs = {
            {"text on surface", s.onSurface, s.surface},
            {"text on surface variant", s.onSurface, s.surfaceVariant},
            {"text on field", s.onSurface, theme->fieldFill},
            {"secondary on surface", secondary, s.surface},
            {"secondary on surface variant", secondary, s.surfaceVariant},
            {"secondary on card", secondary, theme->card},
            {"secondary on dialog", secondary, theme->dialog},
            {"secondary on field", secondary, theme->fieldFill},
            {"placeholder on field", over(withOpacity(s.onSurfaceVariant, 0.92), theme->fieldFill), theme->fieldFill},
            {"app bar", theme->appBarForeground, theme->appBarBackground},
            {"raised button", theme->raisedButtonText, theme->raisedButtonBackground},
            {"text button on dialog", theme->textButton, theme->dialog},
        };
        // 4.5:1 is the WCAG minimum for text of normal size. The check is an EXPECT, so one run
        // names all the failing pairs of all three themes.
        for (const auto &[what, text, background] : pairs)
            EXPECT_GE(ThemeHelper::contrastRatio(text, background), 4.5)
                << theme->name.toStdString() << ": " << what << " " << text.name().toStdString() << " on "
                << background.name().toStdString();
    }
    // Two known ratios hold the formula itself in place. Black on white is (1 + 0.05) / (0 + 0.05)
    // = 21, the largest possible, and the grey 777777 falls just short of the 4.5 limit, where a
    // small error would change verdicts.
    EXPECT_NEAR(ThemeHelper::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ThemeHelper::contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

// A helper text built under one theme takes the next theme's colour when the user switches.
TEST(ThemeHelper, SecondaryTextFollowsAThemeChange) {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    AppTheme::apply(*app, AppTheme::lightTheme());
    QLabel label("Optional. Defaults to the field name.");
    // Called once, under the light theme. The label must then follow the change by itself, since
    // nothing touches it between the second apply and the check.
    ThemeHelper::useSecondaryText(&label);
    EXPECT_TRUE(label.styleSheet().contains(cssColor(ThemeHelper::getSecondaryTextColor(AppTheme::lightTheme()))));
    AppTheme::apply(*app, AppTheme::darkTheme());
    EXPECT_TRUE(label.styleSheet().contains(cssColor(ThemeHelper::getSecondaryTextColor(AppTheme::darkTheme()))))
        << label.styleSheet().toStdString();
    AppTheme::apply(*app, AppTheme::lightTheme());
}

} // namespace

namespace {

TEST(ThemeHelper, TileInkIsReadableOnEveryTaskColour) {
    // The two greys lie on either side of the point where the ink has to switch. On 777777 white
    // reaches only 4.48, so black with about 4.7 must be chosen; on 757575 white still reaches
    // about 4.6.
    QList<QColor> fills{QColor(0x86, 0xBB, 0xD8), QColor(0x77, 0x77, 0x77), QColor(0x75, 0x75, 0x75), Qt::white,
                        Qt::black};
    for (const TaskTypeStyleRow &row : TaskTypeInfo::styleTable())
        fills << QColor::fromRgba(row.style.color | 0xFF000000u);
    for (const QColor &fill : fills)
        EXPECT_GE(ThemeHelper::contrastRatio(ThemeHelper::readableInkOn(fill), fill), 4.5) << fill.name().toStdString();
    // The limit above could be met by other inks, so these two checks name the exact one. On this
    // blue white gives about 6.2:1 and black only about 3.4:1.
    EXPECT_EQ(ThemeHelper::readableInkOn(QColor(0x33, 0x65, 0x8A)), QColor(Qt::white)); // Extract Data stays white
    EXPECT_EQ(ThemeHelper::readableInkOn(QColor(0x86, 0xBB, 0xD8)), QColor(Qt::black)); // Summarize: 2.1:1 in white
}

} // namespace

namespace {

// The colour of an entry's text as painted: the pixel of its row that stands out most from the menu's own background.
QColor inkOfEntry(const QImage &image, const QRect &row, const QColor &background) {
    // Starts from the background, whose contrast with itself is 1, so a row without text gives the
    // background back. Softened glyph edges are mixtures of ink and background and lose to the
    // core of a stroke.
    QColor ink = background;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (ThemeHelper::contrastRatio(pixel, background) > ThemeHelper::contrastRatio(ink, background))
                ink = pixel;
        }
    return ink;
}

// A disabled menu entry (e.g. the table header's "Turn off quicksort" while nothing is sorted) must read as disabled:
// its text stands out from the menu far less than an enabled entry's, in every theme.
TEST(AppTheme, DisabledMenuEntriesReadAsDisabledInEveryTheme) {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme(), &AppTheme::calmTheme()}) {
        SCOPED_TRACE(theme->name.toStdString());
        AppTheme::apply(*app, *theme);
        QMenu menu;
        QAction *enabled = menu.addAction(QStringLiteral("Quicksort ascending"));
        QAction *disabled = menu.addAction(QStringLiteral("Turn off quicksort"));
        disabled->setEnabled(false);
        // The menu is never popped up. Polishing applies the theme's style sheet and the resize
        // gives the entries their places, after which grab() can draw it.
        menu.ensurePolished();
        menu.resize(menu.sizeHint());
        const QImage image = menu.grab().toImage();
        const qreal scale = image.devicePixelRatio();
        // Entry positions are in logical pixels but the image is in device pixels. At a ratio of
        // 2, a row at y 10 with height 24 is found at y 20 with height 48.
        const auto rowOf = [&](QAction *action) {
            const QRect r = menu.actionGeometry(action);
            return QRectF(QPointF(r.topLeft()) * scale, QSizeF(r.size()) * scale).toRect();
        };
        const QRect enabledRow = rowOf(enabled);
        // Sampled near the right end at mid height, away from the text that begins on the left.
        // The same background serves both rows, so their contrasts can be compared.
        const QColor background = image.pixelColor(enabledRow.right() - 2, enabledRow.center().y());
        const double enabledContrast =
            ThemeHelper::contrastRatio(inkOfEntry(image, enabledRow, background), background);
        const double disabledContrast =
            ThemeHelper::contrastRatio(inkOfEntry(image, rowOf(disabled), background), background);
        EXPECT_GE(enabledContrast, 4.5);
        // If the enabled text reaches 12:1, for instance, the disabled one has to stay below about
        // 6.7:1.
        EXPECT_LT(disabledContrast, enabledContrast / 1.8)
            << "enabled " << enabledContrast << ", disabled " << disabledContrast;
    }
    AppTheme::apply(*app, AppTheme::lightTheme());
}

} // namespace

namespace {

// The pixel of an area that stands out most from a background, and by how much.
double inkContrast(const QImage &image, const QRect &area, const QColor &background) {
    // 1 is the ratio of a colour with itself and the lowest there is, so an area of plain
    // background returns 1.
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, ThemeHelper::contrastRatio(image.pixelColor(x, y), background));
    return best;
}

QImage grabbed(QWidget &widget) {
    widget.ensurePolished();
    widget.show();
    // Lets the pending show and layout events run before the picture is taken.
    QApplication::processEvents();
    return widget.grab().toImage().scaled(widget.size()); // in logical pixels
}

// An unticked box and a combo box's arrow stand out from what they are drawn on, as a graphical object
// must (3:1), in every theme; the style's own marks all but vanished on the dark ones. And a combo
// box's arrow sits inside its rounded border: the style's sunken arrow button squared off its right end.
TEST(AppTheme, CheckBoxesAndComboArrowsStandOutInEveryTheme) {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme(), &AppTheme::calmTheme()}) {
        SCOPED_TRACE(theme->name.toStdString());
        AppTheme::apply(*app, *theme);
        // A disabled control may be fainter, but it must not vanish: its limit is 1.5 where an
        // enabled one needs 3.
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(enabled ? "enabled" : "disabled");
            QCheckBox box(QStringLiteral("Snap to Grid"));
            box.setEnabled(enabled);
            box.setFixedSize(160, 24);
            const QImage boxImage = grabbed(box);
            // Two pixels from the right edge, past the end of the label. The search below covers
            // only the leftmost 18 pixels, so that the label's dark text is not taken for the box.
            const QColor behind = boxImage.pixelColor(box.width() - 2, box.height() / 2);
            EXPECT_GE(inkContrast(boxImage, QRect(0, 0, 18, box.height()), behind), enabled ? 3.0 : 1.5);

            QComboBox combo;
            combo.addItems({QStringLiteral("Light"), QStringLiteral("Dark")});
            combo.setEnabled(enabled);
            combo.setFixedSize(120, 36);
            const QImage comboImage = grabbed(combo);
            // Half way along and four pixels down, which is inside the border but above the line
            // of text.
            const QColor fill = comboImage.pixelColor(combo.width() / 2, 4);
            // In the box of 120 by 36 this covers x 94 to 113 and y 6 to 29. The six pixels left
            // out at the right keep the border from being counted as the arrow.
            EXPECT_GE(inkContrast(comboImage, QRect(combo.width() - 26, 6, 20, combo.height() - 12), fill),
                      enabled ? 3.0 : 1.5)
                << "the arrow";
            // Rows 1, 2, 33 and 34 cross the rounded corners. Columns 1 and 118 mirror each other
            // in a width of 120, so with equal corners their lightness agrees, here within 12 of
            // 255; a squared right end would differ.
            for (const int y : {1, 2, combo.height() - 3, combo.height() - 2}) {
                const QColor left = comboImage.pixelColor(1, y), right = comboImage.pixelColor(combo.width() - 2, y);
                EXPECT_LE(std::abs(left.lightness() - right.lightness()), 12)
                    << "row " << y << ": the left end " << left.name().toStdString() << ", the right end "
                    << right.name().toStdString();
            }
        }
    }
    AppTheme::apply(*app, AppTheme::lightTheme());
}

// A disabled text button (the tour's "Previous" on its first page) is drawn in the theme's disabled text
// colour, well below an enabled one, in every theme. The text buttons' own colour rule used to win over
// the disabled one, so a disabled "Previous" looked as live as "Next".
TEST(AppTheme, DisabledTextButtonsReadAsDisabledInEveryTheme) {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme(), &AppTheme::calmTheme()}) {
        SCOPED_TRACE(theme->name.toStdString());
        AppTheme::apply(*app, *theme);
        // Index 0 holds the enabled contrast and index 1 the disabled one; both are needed at once
        // after the loop.
        double contrast[2] = {};
        QColor behind;
        // The disabled button comes second, so after the loop behind holds the background that its
        // text was drawn on.
        for (const bool enabled : {true, false}) {
            QWidget page; // the button draws no background of its own: read it on the theme's window
            page.setAutoFillBackground(true);
            page.setFixedSize(120, 36);
            auto *button = new QPushButton(QStringLiteral("Previous"), &page);
            button->setFlat(true);
            button->setEnabled(enabled);
            button->setFixedSize(120, 36);
            const QImage image = grabbed(page);
            behind = image.pixelColor(2, 2);
            // The area is inset by 8 pixels at the sides and 6 above and below, so that only the
            // caption is measured and not the button's edge.
            contrast[enabled ? 0 : 1] = inkContrast(image, QRect(8, 6, 104, 24), behind);
        }
        const QColor ink = ThemeHelper::getDisabledTextColor();
        const double a = ink.alphaF();
        // The disabled ink is translucent, so the pixels show it mixed with the page. The same mix
        // is worked out here to give the expected contrast.
        const QColor disabledInk =
            QColor::fromRgbF(a * ink.redF() + (1 - a) * behind.redF(), a * ink.greenF() + (1 - a) * behind.greenF(),
                             a * ink.blueF() + (1 - a) * behind.blueF());
        // The margin of 0.25 in the ratio takes up rounding and softened glyph edges.
        EXPECT_NEAR(contrast[1], ThemeHelper::contrastRatio(disabledInk, behind), 0.25);
        // The first check ties the disabled text to its colour; this one makes sure that the
        // enabled text is clearly stronger, by at least 30 percent.
        EXPECT_GT(contrast[0], contrast[1] * 1.3) << "enabled " << contrast[0] << ", disabled " << contrast[1];
    }
    AppTheme::apply(*app, AppTheme::lightTheme());
}

} // namespace
