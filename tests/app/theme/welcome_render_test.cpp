/*
 * Renders the welcome screen once under each of the light, dark and calm themes and checks that
 * the look stays the same: a dark lower left corner and a card 720 pixels wide. The theme is
 * applied before the screen is built, and the light theme is put back at the end because the
 * application object outlives this test.
 */
#include "shell/welcome_screen.h"
#include "theme/app_theme.h"
#include "support/temp_app_support.h"
#include "../shell/modal_helper.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

using namespace kto;

namespace {

class WelcomeRenderTest : public test::TempAppSupport {};

// The welcome screen keeps its own dark look in every theme; KTO_SCREENSHOT_DIR keeps the renders.
TEST_F(WelcomeRenderTest, KeepsItsOwnDarkLookInEveryTheme) {
    QTemporaryDir documents;
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    const QString outDir = qEnvironmentVariable("KTO_SCREENSHOT_DIR");
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme(), &AppTheme::calmTheme()}) {
        AppTheme::apply(app, *theme);
        AppSettings settings;
        settings.aclRaruzazizEnabled = true;
        WelcomeLandingScreen screen(settings, RecentListStorage(supportDir.path(), documents.path()));
        screen.resize(1280, 800);
        screen.show();
        ASSERT_TRUE(test::waitFor([&] { return screen.graphicsEffect() == nullptr; })); // faded in
        const QImage image = screen.grab().toImage();
        if (!outDir.isEmpty())
            image.save(QDir(outDir).filePath("welcome_" + theme->name + ".png"));
        // On a display with a pixel ratio of 1 the image is 800 high, so this reads pixel (2,
        // 797).
        const QColor corner = image.pixelColor(2, image.height() - 3);
        EXPECT_LT(corner.lightness(), 40) << theme->name.toStdString();
        EXPECT_EQ(screen.findChild<QWidget *>("welcomeCard")->width(), 720);
    }
    AppTheme::apply(app, AppTheme::lightTheme());
}

} // namespace
