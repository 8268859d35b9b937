// The builder frame's widgets on their own: the code document icon's measures, the blank view's
// contents and links, the sidebar's item labels and the ribbon's drag data.

#include "builder/blank_view_content.h"
#include "builder/frame_error_page.h"
#include "builder/menu_bar_widget.h"
#include "builder/project_sidebar.h"
#include "builder/task_ribbon_widget.h"
#include "support/wheel_input.h"
#include "widgets/grabbing_cursor.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace kto;

TEST(SqlDocumentIcon, StrokeAndFontFollowTheWidthWithinTheirLimits) {
    struct Case {
        double width, stroke, font;
    };
    for (const Case &c : QList<Case>{{12, 1.0, 5.5}, {40, 1.4, 8.0}, {18, 1.26, 6.12}}) {
        EXPECT_NEAR(sqlDocumentStrokeWidth(c.width), c.stroke, 1e-9) << c.width;
        EXPECT_NEAR(sqlDocumentFontSize(c.width), c.font, 1e-9) << c.width;
    }
    EXPECT_FALSE(sqlDocumentIconPixmap(20, Qt::black, "SQL").toImage().isNull());
}

TEST(BlankViewContent, ContentByModeProjectAndTables) {
    using C = BlankViewContent::Content;
    EXPECT_EQ(BlankViewContent::contentFor(AppMode::ACL_Raruzaziz, true, true), C::plain);
    EXPECT_EQ(BlankViewContent::contentFor(AppMode::Quindle, false, true), C::plain);
    EXPECT_EQ(BlankViewContent::contentFor(AppMode::Quindle, true, false), C::emptyProject);
    EXPECT_EQ(BlankViewContent::contentFor(AppMode::Quindle, true, true), C::gettingStarted);
}

TEST(BlankViewContent, OnlyTheLinkWordsAreALink) {
    EXPECT_EQ(BlankViewContent::splitActionLink("Add a script by clicking here."),
              (QStringList{"Add a script by ", "clicking here", "."}));
    EXPECT_EQ(BlankViewContent::splitActionLink("Or Click Here now"), (QStringList{"Or ", "Click Here", " now"}));
    EXPECT_EQ(BlankViewContent::splitActionLink("Nothing to press"), (QStringList{"Nothing to press", "", ""}));

    BlankViewContent view;
    view.resize(900, 600);
    view.rebuild(AppMode::Quindle, true, true);
    int scripts = 0, tables = 0;
    QObject::connect(&view, &BlankViewContent::newScriptRequested, [&] { ++scripts; });
    QObject::connect(&view, &BlankViewContent::addTablesRequested, [&] { ++tables; });
    QList<QLabel *> links = view.findChildren<QLabel *>("blankActionLink");
    ASSERT_EQ(links.size(), 5);
    emit links.at(1)->linkActivated("go");
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(tables, 0);

    view.rebuild(AppMode::Quindle, true, false);
    QList<QPushButton *> cards = view.findChildren<QPushButton *>("choiceCard");
    ASSERT_EQ(cards.size(), 2);
    cards.first()->click();
    EXPECT_EQ(tables, 1);
}

TEST(ProjectSidebar, LongNamesAreCutWithATooltipThatGoesWhenTheyFit) {
    ProjectSidebar sidebar;
    ProjectSession session;
    session.mode = AppMode::Quindle;
    session.ktoProjectPath = QStringLiteral("/p/a.kto");
    session.ktoTableNames = {"a_table_name_far_too_long_for_a_narrow_sidebar_column"};
    sidebar.resize(180, 500);
    sidebar.show();
    sidebar.rebuild(projectSidebarContent(session, {}, {}));
    QApplication::processEvents();
    QWidget *item = sidebar.findChild<QWidget *>("sidebarItem");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->toolTip(), "a_table_name_far_too_long_for_a_narrow_sidebar_column");
    EXPECT_TRUE(item->findChild<QLabel *>()->text().endsWith(QChar(0x2026)));
    sidebar.resize(900, 500);
    QApplication::processEvents();
    EXPECT_EQ(item->toolTip(), "");
}

TEST(TaskRibbonWidget, TilesCarryTheirTooltipsInRibbonOrder) {
    TaskRibbonWidget ribbon;
    ribbon.rebuild(AppMode::ACL_Raruzaziz, UiViewMode::viewFlow);
    QApplication::processEvents();
    QList<QWidget *> tiles = ribbon.findChildren<QWidget *>("ribbonTile");
    ASSERT_EQ(tiles.size(), 21);
    EXPECT_EQ(tiles.first()->property("taskName").toString(), "Import Data");
    EXPECT_TRUE(tiles.first()->toolTip().startsWith("Import Data\n\n"));
}

TEST(TaskRibbonWidget, TheWheelScrollsTheStripToItsLastTile) {
    TaskRibbonWidget ribbon;
    ribbon.rebuild(AppMode::Quindle, UiViewMode::viewFlow);
    ribbon.resize(400, ribbon.height());
    ribbon.show();
    QApplication::processEvents();
    const QList<QWidget *> tiles = ribbon.findChildren<QWidget *>("ribbonTile");
    ASSERT_FALSE(tiles.isEmpty());
    QWidget *last = tiles.last();
    const auto lastIsVisible = [&] {
        const QRect shown = ribbon.viewport()->rect();
        return shown.contains(QRect(last->mapTo(ribbon.viewport(), QPoint()), last->size()));
    };
    ASSERT_FALSE(lastIsVisible()) << "the strip is narrower than its tiles";
    ASSERT_GT(ribbon.horizontalScrollBar()->maximum(), 0);
    // An ordinary mouse wheel turned over a tile, as the window system delivers it.
    for (int turn = 0; turn < 100 && !lastIsVisible(); ++turn) {
        test::turnWheel(tiles.first(), -1);
    }
    EXPECT_GT(ribbon.horizontalScrollBar()->value(), 0);
    EXPECT_TRUE(lastIsVisible()) << last->property("taskName").toString().toStdString();
}

namespace {

struct DragCursors {
    bool started = false;
    QImage copy;   // over a place that takes the drop
    QImage ignore; // over one that does not
};

// Presses on `source` and moves past the drag distance, as a user starts a drag, and reads the cursors the
// drag was given. Where the platform runs the drag (a window system), Escape ends it; the offscreen
// platform ends it at once. Either way the drag object lives until deferred deletions run.
DragCursors cursorsOfADragFrom(QWidget *source) {
    DragCursors seen;
    const QPoint from = source->rect().center();
    const QPoint to = from + QPoint(QApplication::startDragDistance() + 5, 0);
    QTimer escape;
    escape.setSingleShot(true);
    QObject::connect(&escape, &QTimer::timeout, source, [source] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(source, &key);
    });
    escape.start(0);
    QMouseEvent press(QEvent::MouseButtonPress, from, source->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(source, &press);
    QMouseEvent move(QEvent::MouseMove, to, source->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(source, &move); // returns when the drag has ended
    if (auto *drag = source->findChild<QDrag *>()) {
        seen.started = true;
        seen.copy = drag->dragCursor(Qt::CopyAction).toImage();
        seen.ignore = drag->dragCursor(Qt::IgnoreAction).toImage();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, source->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(source, &release);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return seen;
}

} // namespace

// A task type from the ribbon and a table from the sidebar are held in the grabbing hand, as a tile moved
// on the canvas is, wherever they can be dropped; elsewhere the no-drop cursor stays.
TEST(GrabbingCursor, RibbonAndSidebarDragsShowTheClosedHand) {
    const QImage hand = GrabbingCursor::pixmap().toImage();
    ASSERT_FALSE(hand.isNull());
    // The hand has an outline and a fill, and leaves the corners clear.
    EXPECT_EQ(qAlpha(hand.pixel(0, 0)), 0);
    EXPECT_EQ(hand.pixelColor(hand.rect().center()), QColor(Qt::white));

    TaskRibbonWidget ribbon;
    ribbon.rebuild(AppMode::Quindle, UiViewMode::viewFlow);
    ribbon.resize(900, ribbon.height());
    ribbon.show();
    QApplication::processEvents();
    QWidget *tile = ribbon.findChild<QWidget *>("ribbonTile");
    ASSERT_NE(tile, nullptr);

    ProjectSidebar sidebar;
    ProjectSession session;
    session.mode = AppMode::Quindle;
    session.ktoProjectPath = QStringLiteral("/p/a.kto");
    session.ktoTableNames = {"orders"};
    sidebar.resize(180, 500);
    sidebar.show();
    sidebar.rebuild(projectSidebarContent(session, {}, {}));
    QApplication::processEvents();
    QWidget *item = sidebar.findChild<QWidget *>("sidebarItem");
    ASSERT_NE(item, nullptr);

    for (QWidget *source : {tile, item}) {
        const DragCursors cursors = cursorsOfADragFrom(source);
        ASSERT_TRUE(cursors.started) << source->objectName().toStdString();
        EXPECT_EQ(cursors.copy, hand) << source->objectName().toStdString();
        EXPECT_TRUE(cursors.ignore.isNull()) << source->objectName().toStdString();
    }
}

// A frame that fails to compose gives way to a plain page naming the error, over the whole page and
// through a resize; the next composition that works takes it away and the frame is usable again.
TEST(FrameErrorPage, AFailedCompositionShowsTheErrorUntilTheNextOneWorks) {
    QWidget page;
    page.resize(600, 400);
    auto *frameButton = new QPushButton(QStringLiteral("Frame"), &page);
    auto *errorPage = new FrameErrorPage(&page);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    EXPECT_TRUE(errorPage->compose([] {}));
    EXPECT_FALSE(errorPage->isVisible());

    int composed = 0;
    EXPECT_FALSE(errorPage->compose([&] {
        ++composed;
        throw std::runtime_error("the table list could not be read");
    }));
    EXPECT_EQ(composed, 1);
    EXPECT_TRUE(errorPage->isVisible());
    EXPECT_EQ(errorPage->text(), QStringLiteral("Error: the table list could not be read"));
    EXPECT_EQ(errorPage->geometry(), page.rect());
    EXPECT_EQ(page.childAt(frameButton->geometry().center()), errorPage); // the frame beneath takes no click
    page.resize(800, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(errorPage->geometry(), page.rect());

    EXPECT_TRUE(errorPage->compose([&] { ++composed; }));
    EXPECT_EQ(composed, 2);
    EXPECT_FALSE(errorPage->isVisible());
    EXPECT_EQ(page.childAt(frameButton->geometry().center()), frameButton);
}
