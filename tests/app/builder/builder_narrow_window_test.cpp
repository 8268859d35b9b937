#include "../shell/modal_helper.h"
#include "builder/builder_page.h"
#include "builder/flow_name_dialog.h"
#include "builder/menu_bar_widget.h"
#include "builder/task_ribbon_widget.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "shell/main_window.h"
#include "shell/recent_list_storage.h"
#include "support/temp_app_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace kto {
namespace {

using test::waitFor;

// The window made as narrow as it lets itself be, on a flow: every ribbon tile and every menu of the bar lies whole
// inside the window, none cut at an edge or scrolled out of view (at 900 px the menus overlapped, "Korvel Tasks"
// read "rvel Tas", and the ribbon scrolled Summarize to Visualize away).
class BuilderNarrowWindowTest : public test::TempAppSupport {
protected:
    QTemporaryDir documents, projects;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);

    // What of `widget` the window shows, in the window's coordinates.
    static QRect shownRect(const QWidget *widget, const QWidget *window) {
        QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
        for (const QWidget *w = widget->parentWidget(); w && w != window; w = w->parentWidget())
            shown &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
        return shown & window->rect();
    }
};

TEST_F(BuilderNarrowWindowTest, EveryTileAndMenuIsInViewAtTheWindowsMinimum) {
    const QString path = service->createProject(projects.path(), "Sales");
    auto w = std::make_unique<MainWindow>(StartupOptions::forPath(path), service,
                                          RecentListStorage(supportDir.path(), documents.path()));
    w->show();
    ASSERT_TRUE(waitFor([&] { return w->builderPage() && w->builderPage()->isVisible(); }));
    test::whenModal<FlowNameDialog>([](FlowNameDialog *d) {
        d->field()->setText("Nightly");
        d->findChild<QPushButton *>("acceptButton")->click();
    });
    w->builderPage()->runCommand(FrameCommand::newVisualFlow);
    ASSERT_TRUE(waitFor([&] { return w->builderPage()->findChild<QWidget *>("ribbonTile") != nullptr; }));

    for (const int asked : {900, 1000}) {
        w->resize(asked, 600);
        QTest::qWait(50);
        ASSERT_TRUE(waitFor([&] {
            QApplication::processEvents();
            return w->width() >= std::min(asked, w->minimumWidth());
        }));
        const std::string at = std::to_string(w->width()) + " px";
        const QList<QWidget *> tiles = w->builderPage()->findChildren<QWidget *>("ribbonTile");
        ASSERT_GE(tiles.size(), 30) << at;
        for (const QWidget *tile : tiles)
            EXPECT_EQ(shownRect(tile, w.get()).size(), tile->size())
                << at << ": " << tile->toolTip().toStdString() << " " << tile->accessibleName().toStdString();
        const MenuBarWidget *bar = w->builderPage()->menuBar();
        for (const QAbstractButton *button : bar->findChildren<QAbstractButton *>()) {
            if (!button->isVisible())
                continue;
            EXPECT_EQ(shownRect(button, w.get()).size(), button->size()) << at << ": " << button->text().toStdString();
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
                << at << ": " << button->text().toStdString();
        }
    }
}

} // namespace
} // namespace kto
