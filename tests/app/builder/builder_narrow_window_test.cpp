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
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace kto {
namespace {

using test::waitFor;

// The window on a screen narrower than the builder's own width (at 1,024 px the window refused to be narrower
// than 1,151 px, so AI Explorer, Live Data and the page's close button lay beyond the screen's edge): it fits the
// screen, every ribbon tile is in view or scrolled into it, and every item of the menu bar is in view or in its
// overflow menu, which runs the same command.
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

TEST_F(BuilderNarrowWindowTest, EveryTileAndMenuIsReachableInAWindowNarrowerThanTheBuilder) {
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
    const QRect screen = w->screen()->availableGeometry();
    EXPECT_LE(w->minimumWidth(), screen.width());
    EXPECT_LE(w->width(), screen.width());

    MenuBarWidget *bar = w->builderPage()->menuBar();
    auto *overflow = bar->findChild<QToolButton *>("menuBarOverflow");
    ASSERT_NE(overflow, nullptr);
    auto *ribbon = w->builderPage()->findChild<TaskRibbonWidget *>("taskRibbon");
    ASSERT_NE(ribbon, nullptr);
    bool overflowedAtSomeWidth = false;
    for (const int asked : {1280, 1024, 900, 800}) {
        w->resize(asked, 600);
        ASSERT_TRUE(waitFor([&] {
            QApplication::processEvents();
            return w->width() == std::max(asked, w->minimumWidth());
        }));
        const std::string at = std::to_string(w->width()) + " px";
        // The page's right edge is the window's: the workspace's close button and the Live Data switch in view.
        for (const char *name : {"liveDataViewToggle", "workspaceCloseButton"})
            if (const QWidget *widget = w->builderPage()->findChild<QWidget *>(name); widget && widget->isVisible())
                EXPECT_EQ(shownRect(widget, w.get()).size(), widget->size()) << at << ": " << name;

        const QList<QWidget *> tiles = w->builderPage()->findChildren<QWidget *>("ribbonTile");
        ASSERT_GE(tiles.size(), 30) << at;
        for (QWidget *tile : tiles) {
            ribbon->ensureWidgetVisible(tile, 0, 0);
            EXPECT_EQ(shownRect(tile, w.get()).size(), tile->size())
                << at << ": " << tile->accessibleName().toStdString();
        }

        const QList<QWidget *> moved = bar->overflowed();
        overflowedAtSomeWidth = overflowedAtSomeWidth || !moved.isEmpty();
        EXPECT_EQ(overflow->isVisible(), !moved.isEmpty()) << at;
        if (!moved.isEmpty())
            EXPECT_EQ(shownRect(overflow, w.get()).size(), overflow->size()) << at;
        for (const QAbstractButton *button : bar->findChildren<QAbstractButton *>()) {
            if (button == overflow || moved.contains(const_cast<QAbstractButton *>(button)))
                continue;
            EXPECT_TRUE(button->isVisible()) << at << ": " << button->objectName().toStdString();
            EXPECT_EQ(shownRect(button, w.get()).size(), button->size()) << at << ": " << button->text().toStdString();
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
                << at << ": " << button->text().toStdString();
        }
        // Each moved item is an entry of the overflow menu, a drop-down menu as its submenu.
        QMenu *menu = overflow->menu();
        emit menu->aboutToShow();
        QStringList entries;
        for (const QAction *action : menu->actions())
            entries << action->text();
        for (const QWidget *widget : moved) {
            const auto *button = qobject_cast<const QAbstractButton *>(widget);
            ASSERT_NE(button, nullptr);
            const QString label = button->text().isEmpty() ? button->accessibleName() : button->text();
            EXPECT_TRUE(entries.contains(label))
                << at << ": " << label.toStdString() << " not in " << entries.join(", ").toStdString();
        }
    }
    EXPECT_TRUE(overflowedAtSomeWidth) << "no width was narrow enough to move an item";

    // An entry runs its command as the button does.
    QList<FrameCommand> commands;
    QObject::connect(bar, &MenuBarWidget::commandTriggered, [&](FrameCommand command) { commands << command; });
    QMenu *menu = overflow->menu();
    emit menu->aboutToShow();
    QAction *explorer = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == "AI Explorer")
            explorer = action;
    ASSERT_NE(explorer, nullptr) << "AI Explorer is neither in view nor in the overflow menu at 800 px";
    test::whenModal<QDialog>([](QDialog *dialog) { dialog->reject(); });
    explorer->trigger();
    EXPECT_TRUE(waitFor([&] { return commands.contains(FrameCommand::openAiExplorer); }));
}

} // namespace
} // namespace kto
