// The setup guide: which rows are settled, opening a settings page from a row, and closing the guide for
// good once every row is settled.

#include "support/temp_app_support.h"
#include "tour/startup_setup_guide_host.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QWindow>

using namespace kto;

namespace {

class StartupSetupGuideTest : public test::TempAppSupport {};

// Sends the press and release straight to the widget, with no hit test, so it works whatever lies
// on top. A null widget fails the assertion and returns from this helper only, so the calling test
// runs on. The click can rebuild the guide, which is why callers look rows and buttons up again
// afterwards instead of keeping pointers.
void click(QWidget *widget) {
    ASSERT_NE(widget, nullptr);
    const QPointF at = widget->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, {}, {});
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
    QApplication::processEvents(); // the host rebuilds on the next turn of the loop
    QApplication::processEvents();
}

// Null stands both for no panel and for a panel without the button, so a test can read it as
// "closing is not offered".
QToolButton *closeButton(const StartupSetupGuideHost &host) {
    return host.panel() ? host.panel()->findChild<QToolButton *>(QStringLiteral("setupGuideClose")) : nullptr;
}

// The state is read from the object name of a label inside the row. A missing row or label gives
// an empty string, which fails the comparison in the test without a crash. The host must have a
// panel when this is called.
QString rowState(const StartupSetupGuideHost &host, const QString &row) {
    auto *widget = host.panel()->findChild<QWidget *>(row);
    if (!widget)
        return {};
    for (const char *state : {"done", "notApplicable", "open"})
        if (widget->findChild<QLabel *>(QString::fromLatin1(state)))
            return QString::fromLatin1(state);
    return {};
}

TEST(SetupGuideRows, SettledRowsFollowTheSettings) {
    struct Case {
        const char *name;
        std::function<void(AppSettings &)> set;
        // In each case a row has at most one of its two flags set. Both false means the row is
        // still open.
        bool aiNotApplicable, aiDone, aclNotApplicable, aclDone;
        // The share of rows that are done or not applicable. With two rows, one settled row gives
        // 1 / 2 = 0.5 and two give 1.0.
        double progress;
    };
    // The last case keeps a path while ACL is switched off and still expects the row to be not
    // applicable: the switch outweighs the path.
    const QList<Case> cases{
        {"both off", [](AppSettings &) {}, true, false, true, false, 1.0},
        {"AI on without a key", [](AppSettings &s) { s.aiEnabled = true; }, false, false, true, false, 0.5},
        {"AI on with a key",
         [](AppSettings &s) {
             s.aiEnabled = true;
             s.aiApiKey = "sk-test";
         },
         false, true, true, false, 1.0},
        {"ACL on with a blank path",
         [](AppSettings &s) {
             s.aclRaruzazizEnabled = true;
             // Three spaces count as no path, so the ACL row stays open. The AI row is not
             // applicable, hence one settled row of two and 0.5.
             s.aclExecutablePath = "   ";
         },
         true, false, false, false, 0.5},
        {"ACL on with a path, AI open",
         [](AppSettings &s) {
             s.aclRaruzazizEnabled = true;
             s.aclExecutablePath = "C:/ACL/ACLWin.exe";
             s.aiEnabled = true;
         },
         false, false, false, true, 0.5},
        {"ACL off with a path kept", [](AppSettings &s) { s.aclExecutablePath = "C:/ACL/ACLWin.exe"; }, true, false,
         true, false, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case keeps one case's settings out of the next. The "both off"
        // case changes nothing, so it also relies on both features being off by default.
        AppSettings settings;
        c.set(settings);
        const auto rows = setupGuideRows(settings);
        // Stops here on a wrong count, because the checks below index rows 0 and 1.
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0].label, "AI Settings");
        EXPECT_EQ(rows[1].label, "ACL Settings");
        EXPECT_EQ(rows[0].notApplicable, c.aiNotApplicable);
        EXPECT_EQ(rows[0].done, c.aiDone);
        EXPECT_EQ(rows[1].notApplicable, c.aclNotApplicable);
        EXPECT_EQ(rows[1].done, c.aclDone);
        EXPECT_DOUBLE_EQ(setupGuideProgress(rows), c.progress);
        // Comparing doubles exactly is fine here, since the expected value is a literal 0.5 or 1.0
        // from the table.
        EXPECT_EQ(setupGuideAllResolved(rows), c.progress == 1.0);
    }
}

TEST_F(StartupSetupGuideTest, SettlingTheAiRowOffersCloseAndClosingIsRemembered) {
    AppSettings stored;
    stored.aiEnabled = true;
    stored.themeMode = "dark";
    // Saved before the host is built, because the host starts from the loaded record and the page
    // below updates that same stored record.
    ASSERT_TRUE(stored.save());

    QWidget screen;
    screen.resize(900, 600);
    int changed = 0;
    StartupSetupGuideHost host(&screen, 49.5, AppSettings::load(), [&] { ++changed; });
    int opened = 0;
    bool saveInPage = false;
    // Stands in for the settings page and returns whether something was saved. It writes to the
    // stored record and ignores the AppSettings it is handed, so the row can only turn to done if
    // the host takes up what was stored.
    host.openAiSettingsPage = [&](QWidget *, AppSettings &) {
        ++opened;
        if (!saveInPage)
            return false; // left by the back arrow
        return AppSettings::update([](AppSettings &s) { s.aiApiKey = "sk-test"; }).has_value();
    };
    screen.show();
    QApplication::processEvents();

    ASSERT_TRUE(host.isVisible());
    EXPECT_EQ(rowState(host, "setupGuideAiRow"), "open");
    EXPECT_EQ(rowState(host, "setupGuideAclRow"), "notApplicable");
    // One open row is enough to withhold the close button.
    EXPECT_EQ(closeButton(host), nullptr);
    // The card's right edge 12 px from the screen's, its bottom 49.5 px up; it follows a resize.
    const auto cardRect = [&] { return QRect(host.panel()->mapTo(&screen, QPoint()), host.panel()->size()); };
    // QRect::right() is the last column inside the rectangle, so adding 1 gives the true edge: 900
    // - 12 = 888.
    EXPECT_EQ(cardRect().right() + 1, 900 - 12);
    // 600 - 49.5 = 550.5 is no whole pixel, so the tolerance lets the edge land on 550 or 551.
    EXPECT_NEAR(cardRect().bottom() + 1, 600 - 49.5, 1);
    EXPECT_LE(host.panel()->width(), 250);
    screen.resize(1100, 700);
    QApplication::processEvents();
    EXPECT_EQ(cardRect().right() + 1, 1100 - 12);

    // A page closed without saving changes nothing.
    click(host.panel()->findChild<QWidget *>("setupGuideAiRow"));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(rowState(host, "setupGuideAiRow"), "open");

    // The callback holds this flag by reference, so the page already installed saves from now on.
    saveInPage = true;
    click(host.panel()->findChild<QWidget *>("setupGuideAiRow"));
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(rowState(host, "setupGuideAiRow"), "done");
    ASSERT_NE(closeButton(host), nullptr);
    EXPECT_TRUE(closeButton(host)->isVisible());

    click(closeButton(host));
    EXPECT_FALSE(host.isVisible());
    // Closing reports a change as well, on top of the one from the saved page.
    EXPECT_EQ(changed, 2);
    const AppSettings after = AppSettings::load();
    EXPECT_TRUE(after.startupSetupGuideDismissed);
    EXPECT_EQ(after.themeMode, "dark"); // only the flag was written
    // The key was stored after the host was built. It survives only if closing writes onto the
    // current record and not onto the host's first copy.
    EXPECT_EQ(after.aiApiKey, "sk-test");

    // A new host from the file stays hidden.
    QWidget next;
    StartupSetupGuideHost again(&next, 12, AppSettings::load(), {});
    // A child of a hidden parent is never visible, so without showing the parent the check below
    // would pass for any host.
    next.show();
    QApplication::processEvents();
    EXPECT_FALSE(again.isVisible());
}

TEST_F(StartupSetupGuideTest, MinimisingIsNotRemembered) {
    AppSettings settings; // a new record: not dismissed, both rows not applicable
    QWidget screen;
    screen.resize(800, 500);
    StartupSetupGuideHost host(&screen, 12, settings, {});
    screen.show();
    QApplication::processEvents();
    // Two rows that are not applicable count as settled, so the guide could be closed for good
    // here. The test minimises it instead.
    ASSERT_NE(closeButton(host), nullptr);

    click(host.panel()->findChild<QToolButton *>("setupGuideMinimize"));
    ASSERT_TRUE(host.minimised());
    EXPECT_EQ(host.panel()->objectName(), "setupGuideChip");
    EXPECT_TRUE(host.panel()->isVisible());
    // Maps the point one past the last column, so no 1 is added here: 800 - 12 = 788.
    EXPECT_EQ(host.panel()->mapTo(&screen, QPoint(host.panel()->width(), 0)).x(), 800 - 12);
    click(host.panel());
    EXPECT_FALSE(host.minimised());
    EXPECT_EQ(host.panel()->objectName(), "setupGuideCard");

    click(host.panel()->findChild<QToolButton *>("setupGuideMinimize"));
    // Built from the same settings while the first host is still minimised, so the state would
    // show here if it were shared or kept in the record.
    StartupSetupGuideHost other(&screen, 12, settings, {});
    EXPECT_FALSE(other.minimised());
    EXPECT_EQ(other.panel()->objectName(), "setupGuideCard");
    EXPECT_FALSE(AppSettings::load().startupSetupGuideDismissed); // nothing was saved
}

// Counts the presses that reach it: the page beneath the guide.
class PressCounter : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override {
        ++presses;
        // Accepting the press ends it here, so it does not travel on to the parent.
        event->accept();
    }
};

// Pressed through the window, so the press goes where the window system would send it.
void pressInWindow(QWidget *screen, QPoint at) {
    // A widget has a window handle only once its native window exists, so the screen must be top
    // level and already shown. Being top level also makes its coordinates the window's own.
    QWindow *window = screen->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPointF global = screen->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, {}, {});
    QApplication::sendEvent(window, &press);
    QApplication::sendEvent(window, &release);
    QApplication::processEvents();
}

// Around the card and the chip the page stays usable right up to their edge: only the card itself takes
// a click.
TEST_F(StartupSetupGuideTest, ClicksBesideTheCardReachThePageBeneath) {
    QWidget screen;
    screen.resize(900, 600);
    // Created before the host, so it lies lower in the stacking order and gets only the presses
    // the guide lets through.
    PressCounter beneath(&screen);
    beneath.setGeometry(screen.rect());
    StartupSetupGuideHost host(&screen, 40, AppSettings{}, {});
    screen.show();
    QApplication::processEvents();
    // The order matters: both passes use one host, which starts as a card and is minimised at the
    // start of the second pass.
    for (const bool minimised : {false, true}) {
        SCOPED_TRACE(minimised ? "chip" : "card");
        if (minimised)
            click(host.panel()->findChild<QToolButton *>("setupGuideMinimize"));
        ASSERT_EQ(host.minimised(), minimised);
        // Measured afresh in each pass, because the chip replaces the card as the panel.
        const QRect card(host.panel()->mapTo(&screen, QPoint()), host.panel()->size());
        const QPoint centre = card.center();
        // Each side is tried at the fourth pixel outside. For a card from x = 100 with width 200,
        // right() is 299 and the point is 303, while the left one is 96. The last point lies
        // diagonally off the top left corner.
        for (const QPoint beside : {QPoint(card.left() - 4, centre.y()), QPoint(centre.x(), card.top() - 4),
                                    QPoint(card.right() + 4, centre.y()), QPoint(centre.x(), card.bottom() + 4),
                                    card.topLeft() - QPoint(3, 3)}) {
            const int before = beneath.presses;
            pressInWindow(&screen, beside);
            EXPECT_EQ(beneath.presses, before + 1) << beside.x() << "," << beside.y() << " beside " << card.x() << ","
                                                   << card.y() << " " << card.width() << "x" << card.height();
        }
        if (!minimised) { // the chip's own click would open it out again
            const int before = beneath.presses;
            pressInWindow(&screen, card.topLeft() + QPoint(card.width() / 2, 4)); // its header, away from the rows
            EXPECT_EQ(beneath.presses, before) << "the card takes its own clicks";
        }
    }
}

} // namespace
