// Where dialogs open: over the workspace below the menu bar and ribbon, never taller than the room there.

#include "widgets/dialog_placement.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace kto {
namespace {

TEST(DialogPlacement, ADialogSitsInsideTheWorkspaceWhateverItAsksFor) {
    QWidget window;
    window.setGeometry(0, 0, 1280, 800);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *menus = new QWidget;
    menus->setFixedHeight(150); // menu bar, run buttons and ribbon
    auto *workspace = new QWidget;
    workspace->setObjectName(QStringLiteral("workspace"));
    column->addWidget(menus);
    column->addWidget(workspace, 1);
    window.show();
    QApplication::processEvents();
    const QRect workspaceRect(workspace->mapToGlobal(QPoint(0, 0)), workspace->size());
    const QRect room = dialogRoom(&window);
    ASSERT_EQ(room, workspaceRect.intersected(window.screen()->availableGeometry()));
    ASSERT_GT(room.height(), 300);

    struct Case {
        QSize asked;
        QSize later; // the size it grows to once its content has loaded
    } cases[] = {
        {{600, 400}, {600, 400}}, {{860, 912}, {860, 912}}, {{750, 300}, {750, 700}}, {{2000, 500}, {2000, 500}}};
    for (const Case &c : cases) {
        QDialog dialog(&window);
        dialog.resize(c.asked);
        keepDialogInRoom(dialog, &window);
        dialog.show();
        QApplication::processEvents();
        dialog.resize(c.later);
        QApplication::processEvents();
        const QRect placed(dialog.mapToGlobal(QPoint(0, 0)), dialog.size());
        EXPECT_TRUE(room.contains(placed)) << c.later.width() << "x" << c.later.height();
        EXPECT_LE(std::abs(placed.center().x() - room.center().x()), 2) << c.later.width(); // QRect centres round
        if (c.later.height() < room.height() - 16)
            EXPECT_EQ(dialog.height(), c.later.height());
        dialog.close();
    }
}

} // namespace
} // namespace kto
