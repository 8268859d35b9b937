// The look of the frame the import pages share, as drawn: the title bar's buttons in either theme, and a
// page that stays open while the theme changes.

#include "../shell/modal_helper.h"
#include "project/duckdb_manager.h"
#include "support/test_files.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "wizards/csv_import_screen.h"
#include "wizards/import_wizard_common.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace kto {
namespace {

using test::waitFor;

QApplication &app() { return *qobject_cast<QApplication *>(QCoreApplication::instance()); }

class ImportWizardFrameTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;
    QString file;

    void SetUp() override { file = testing::writeBytes(dir.filePath("sales.csv"), "Region,Amount\nNorth,5\n"); }
    void TearDown() override { AppTheme::apply(app(), AppTheme::lightTheme()); }

    std::unique_ptr<CsvImportScreen> openPage(const QString &path) {
        auto page = std::make_unique<CsvImportScreen>(manager, CsvImportScreenOptions{.initialPath = path});
        page->resize(1000, 640);
        page->show();
        EXPECT_TRUE(waitFor([&] { return !page->model().loading(); }));
        QApplication::processEvents();
        return page;
    }
};

TEST_F(ImportWizardFrameTest, TitleBarButtonsKeepTheirGlyphsVisibleUnderThePointerInEitherTheme) {
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
        SCOPED_TRACE(theme->name.toStdString());
        AppTheme::apply(app(), *theme);
        const std::unique_ptr<CsvImportScreen> page = openPage(QString());
        auto *back = page->findChild<QToolButton *>("kto_import_back");
        ASSERT_NE(back, nullptr);
        QTest::mouseMove(back, back->rect().center());
        ASSERT_TRUE(waitFor([&] { return back->underMouse(); }));
        // The button's fill under the pointer as the bar shows it, above the glyph, against the glyph's colour.
        const QImage picture = back->parentWidget()->grab().toImage();
        const QColor fill = picture.pixelColor(back->geometry().center().x(), back->geometry().top() + 2);
        EXPECT_GE(ThemeHelper::contrastRatio(fill, theme->appBarForeground), 3.0)
            << fill.name().toStdString() << " under " << theme->appBarForeground.name().toStdString();
    }
}

TEST_F(ImportWizardFrameTest, TheTitleBarsCallForAFileShowsOnTheBar) {
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
        SCOPED_TRACE(theme->name.toStdString());
        AppTheme::apply(app(), *theme);
        const std::unique_ptr<CsvImportScreen> page = openPage(QString());
        QToolButton *folder = nullptr;
        for (QToolButton *button : page->findChildren<QToolButton *>())
            if (button->property("onAppBar").toBool())
                folder = button;
        ASSERT_NE(folder, nullptr);
        // The darkest or lightest pixel of the glyph, whichever stands out from the bar.
        const QImage glyph = folder->icon().pixmap(22, 22).toImage();
        double best = 1;
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x)
                if (QColor ink = glyph.pixelColor(x, y); ink.alpha() == 255)
                    best = std::max(best, ThemeHelper::contrastRatio(ink, theme->appBarBackground));
        EXPECT_GE(best, 3.0);
    }
}

TEST_F(ImportWizardFrameTest, APageOpenWhileTheThemeChangesLooksAsOneOpenedInTheNewTheme) {
    for (const auto &[from, to] : {std::pair{&AppTheme::lightTheme(), &AppTheme::darkTheme()},
                                   std::pair{&AppTheme::darkTheme(), &AppTheme::lightTheme()}}) {
        SCOPED_TRACE(to->name.toStdString());
        AppTheme::apply(app(), *from);
        const std::unique_ptr<CsvImportScreen> switched = openPage(file);
        AppTheme::apply(app(), *to);
        QApplication::processEvents();
        const QImage after = switched->grab().toImage();
        const std::unique_ptr<CsvImportScreen> fresh = openPage(file);
        const QImage expected = fresh->grab().toImage();
        ASSERT_EQ(after.size(), expected.size());
        qsizetype differing = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                differing += after.pixel(x, y) != expected.pixel(x, y);
        // A caret or a focus frame may stand apart; a part left in the old theme covers far more.
        EXPECT_LT(differing, after.width() * after.height() / 500)
            << differing << " pixels differ; saved to " << dir.filePath("after.png").toStdString();
        if (differing >= after.width() * after.height() / 500) {
            after.save(dir.filePath("after.png"));
            expected.save(dir.filePath("expected.png"));
            dir.setAutoRemove(false);
        }
    }
}

} // namespace
} // namespace kto
