// Rows dragged into order with the mouse in a list without selection whose rows carry widgets, as the
// editors' reorderable lists are built.

#include "list_row_drag.h"
#include "widgets/list_row_reorder.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

namespace kto {
namespace {

// Holds a shown list of four rows with ListRowReorder installed. The list is shown and events are
// processed before a test starts, because the drag points are worked out from the laid-out row
// rectangles.
class ListRowReorderTest : public ::testing::Test {
protected:
    QListWidget list;
    // In the order of filling, a to d, not in row order: after a drag, buttons[3] still belongs to
    // d.
    QList<QToolButton *> buttons;

    void SetUp() override {
        list.setSelectionMode(QAbstractItemView::NoSelection);
        list.resize(300, 260);
        // Installed once, before the rows exist; reordering must go on working when fill()
        // replaces them all.
        ListRowReorder::install(&list);
        fill();
        list.show();
        QApplication::processEvents();
    }

    // Rows a to d, each a handle, a name and a button.
    void fill() {
        // Clearing the list also discards the row widgets and their buttons, so the pointers are
        // dropped with them.
        list.clear();
        buttons.clear();
        for (const QString &name :
             {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}) {
            auto *item = new QListWidgetItem(&list);
            // The name is kept in the item as well as in the label, so order() can read it without
            // going through the row's widget.
            item->setData(Qt::UserRole, name);
            // The drag flag is what lets a row be moved; a row without it stays where it is.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
            auto *row = new QWidget;
            auto *line = new QHBoxLayout(row);
            // The left margin puts the handle label about where dragListRow presses, 12 pixels
            // from the row's edge.
            line->setContentsMargins(8, 2, 8, 2);
            line->addWidget(new QLabel(QStringLiteral("::")));
            line->addWidget(new QLabel(name), 1);
            auto *remove = new QToolButton;
            remove->setText(QStringLiteral("x"));
            line->addWidget(remove);
            buttons.append(remove);
            // Four rows of 40 pixels take 160 of the list's 260, so every row and gap can be
            // reached without scrolling.
            item->setSizeHint(QSize(0, 40));
            list.setItemWidget(item, row);
        }
    }

    QString order() const {
        QString text;
        for (int row = 0; row < list.count(); ++row)
            text += list.item(row)->data(Qt::UserRole).toString();
        return text;
    }
};

TEST_F(ListRowReorderTest, ARowDraggedFromItsLabelLandsInTheGapItIsDroppedOn) {
    struct Case {
        int from, gap;
        const char *order;
    };
    // A gap is numbered by the row it stands before, with 4 meaning after the last. Row 3 to gap 1
    // puts d before b, giving "adbc"; gaps 2 and 3 both touch row 2, so dropping it there changes
    // nothing.
    for (const Case &c : {Case{1, 0, "bacd"}, Case{0, 4, "bcda"}, Case{0, 2, "bacd"}, Case{3, 1, "adbc"},
                          Case{2, 2, "abcd"}, Case{2, 3, "abcd"}}) {
        SCOPED_TRACE(::testing::Message() << c.from << " to gap " << c.gap);
        // Each case starts again from "abcd", since the previous drag may have changed the order.
        fill();
        QList<std::pair<int, int>> moved;
        // The handler refers to this round's list of moves, so it is disconnected before that list
        // goes out of scope.
        const QMetaObject::Connection heard =
            QObject::connect(list.model(), &QAbstractItemModel::rowsMoved,
                             [&](const QModelIndex &, int start, int, const QModelIndex &, int to) {
                                 moved.append({start, to});
                             });
        test::dragListRow(&list, c.from, c.gap);
        QObject::disconnect(heard);
        EXPECT_EQ(order(), QString::fromLatin1(c.order));
        if (order() == QLatin1String("abcd"))
            EXPECT_TRUE(moved.isEmpty());
        else // the gap is counted before the move
            EXPECT_EQ(moved, (QList<std::pair<int, int>>{{c.from, c.gap}}));
    }
}

// Sends the mouse events one by one instead of using dragListRow, to look at the indicator between
// press, move and release.
TEST_F(ListRowReorderTest, ShowsWhereTheRowWillLandOnlyWhileDragging) {
    auto *indicator = list.findChild<QFrame *>("listRowDropIndicator");
    ASSERT_NE(indicator, nullptr);
    QWidget *viewport = list.viewport();
    const QPoint start = list.visualItemRect(list.item(0)).center();
    const QPoint gap = test::listGapPoint(&list, 3);
    test::sendMouse(viewport, QEvent::MouseButtonPress, start);
    EXPECT_FALSE(indicator->isVisible());
    test::sendMouse(viewport, QEvent::MouseMove, (start + gap) / 2);
    test::sendMouse(viewport, QEvent::MouseMove, gap);
    EXPECT_TRUE(indicator->isVisible());
    // Gap 3 is the border above row 3, so the line belongs at that row's top edge, give or take 2
    // pixels.
    EXPECT_NEAR(indicator->geometry().center().y(), list.visualItemRect(list.item(3)).top(), 2);
    test::sendMouse(viewport, QEvent::MouseButtonRelease, gap);
    EXPECT_FALSE(indicator->isVisible());
    // The indicator goes at the release itself, but the row is moved afterwards, so events must
    // run before the order is read.
    QApplication::processEvents();
    EXPECT_EQ(order(), "bcad");
}

// A short press is a click, and a drag is not one; a row that may not move, or a press on a row's button,
// starts nothing.
TEST_F(ListRowReorderTest, ClicksButtonsAndFixedRowsAreNotDrags) {
    int clicked = 0;
    QObject::connect(&list, &QListWidget::itemClicked, [&clicked] { ++clicked; });
    QWidget *viewport = list.viewport();
    const QPoint first = list.visualItemRect(list.item(0)).center();
    test::sendMouse(viewport, QEvent::MouseButtonPress, first);
    // Two pixels are too little to begin a drag, so the release still counts as a click.
    test::sendMouse(viewport, QEvent::MouseMove, first + QPoint(0, 2));
    test::sendMouse(viewport, QEvent::MouseButtonRelease, first + QPoint(0, 2));
    QApplication::processEvents();
    EXPECT_EQ(order(), "abcd");
    EXPECT_EQ(clicked, 1);

    // The steps below build on this order: b is now in row 0 and d still in row 3.
    test::dragListRow(&list, 0, 3);
    EXPECT_EQ(order(), "bcad");
    EXPECT_EQ(clicked, 1) << "the release that ends a drag is no click";

    list.item(0)->setFlags(Qt::ItemIsEnabled); // b
    test::dragListRow(&list, 0, 4);
    EXPECT_EQ(order(), "bcad");

    int pressed = 0; // d's button, now on the last row
    QObject::connect(buttons[3], &QToolButton::pressed, [&pressed] { ++pressed; });
    const QRect last = list.visualItemRect(list.item(3));
    const QPoint onButton = buttons[3]->mapTo(viewport, buttons[3]->rect().center());
    ASSERT_TRUE(last.contains(onButton));
    // Sent to the button itself, in its own coordinates. The pointer then climbs 100 pixels, more
    // than two rows, which would move d if the press had started a drag.
    test::sendMouse(buttons[3], QEvent::MouseButtonPress, buttons[3]->rect().center());
    for (int y = 10; y <= 100; y += 30)
        test::sendMouse(buttons[3], QEvent::MouseMove, buttons[3]->rect().center() - QPoint(0, y));
    test::sendMouse(buttons[3], QEvent::MouseButtonRelease, buttons[3]->rect().center() - QPoint(0, 100));
    QApplication::processEvents();
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(order(), "bcad");
}

} // namespace
} // namespace kto
