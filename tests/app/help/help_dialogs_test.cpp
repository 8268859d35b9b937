// The help dialogs' sections for each mode and the paged walkthrough of the builder window.

#include "../shell/modal_helper.h"
#include "help/first_time_walkthrough.h"
#include "help/help_dialogs.h"
#include "help/task_help_content.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace kto;
using test::waitFor;
using test::whenModalNamed;

namespace {

struct Seen {
    QString title;
    QStringList sections;
    QStringList taskRows;
    QStringList texts;
    QSize box;
};

// Opens one help dialog, reads what it shows and closes it with "Close".
Seen readHelp(const char *name, const std::function<void()> &open) {
    Seen seen;
    whenModalNamed<QDialog>(name, [&](QDialog *dialog) {
        seen.title = dialog->findChild<QLabel *>("helpTitle")->text();
        for (QLabel *label : dialog->findChildren<QLabel *>("helpSection"))
            seen.sections.append(label->text());
        for (QWidget *row : dialog->findChildren<QWidget *>("taskHelpRow"))
            seen.taskRows.append(row->property("taskName").toString());
        for (QLabel *label : dialog->findChildren<QLabel *>())
            seen.texts.append(label->text());
        seen.box = dialog->findChild<QScrollArea *>("helpScroll")->size();
        dialog->findChild<QPushButton *>("helpClose")->click();
    });
    open();
    return seen;
}

TEST(HelpDialogsTest, EachModeShowsItsHelpWithItsTasks) {
    const Seen sql = readHelp("sqlHelpDialog", [] { showHelpDialog(nullptr, AppMode::Quindle); });
    EXPECT_EQ(sql.title, "Korvel Zivavador \u2014 Korvel (SQL) Help");
    EXPECT_EQ(sql.box, QSize(820, 620));
    EXPECT_EQ(sql.sections,
              QStringList({"Projects", "Left sidebar", "Variables", "Add Table (+)", "Tasks",
                           "Canvas tasks \u2014 right-click", "Unified table viewer", "Generate and run SQL",
                           "Edit menu (when Flow is visible)", "File menu (Korvel)", "AI (Korvel)", "Help menu"}));
    // Add Table lists what the + menu offers, Parquet among the data files.
    EXPECT_TRUE(std::any_of(sql.texts.begin(), sql.texts.end(), [](const QString &text) {
        return text.contains("Spreadsheets and data files: Excel, Google Sheets, CSV, Parquet, JSON");
    })) << sql.texts.join('|').toStdString();
    EXPECT_EQ(sql.taskRows, ribbonTaskOrderVisible(AppMode::Quindle));
    EXPECT_EQ(sql.taskRows.size(), 30);
    EXPECT_FALSE(sql.taskRows.contains("Python"));

    for (AppMode mode : {AppMode::ACL_Raruzaziz, AppMode::NotSelected}) {
        const Seen acl = readHelp("aclHelpDialog", [mode] { showHelpDialog(nullptr, mode); });
        EXPECT_EQ(acl.title, "Korvel Zivavador \u2014 ACL Zivavador Help");
        EXPECT_EQ(acl.box, QSize(800, 620));
        EXPECT_EQ(acl.taskRows.size(), 21);
        EXPECT_EQ(acl.taskRows.first(), "Import Data");
        EXPECT_FALSE(acl.taskRows.contains("Do SCRIPT"));
        EXPECT_EQ(acl.sections.first(), "Left Taskbar - Project Resources:");
        EXPECT_TRUE(acl.texts.contains(
            "Tip: Use Edit \u2192 Auto Layout after building or importing a flow to tidy the canvas."));
    }
}

TEST(HelpDialogsTest, WelcomeHelpSpeaksOfAclOnlyWhenItIsOn) {
    const Seen on = readHelp("welcomeHelpDialog", [] { showWelcomeHelpDialog(nullptr, true); });
    const Seen off = readHelp("welcomeHelpDialog", [] { showWelcomeHelpDialog(nullptr, false); });
    EXPECT_EQ(on.title, "Korvel Zivavador \u2014 Getting Started");
    EXPECT_EQ(on.box, QSize(720, 580));
    EXPECT_TRUE(on.texts.join('\n').contains("Create ACL-Compatible Project"));
    EXPECT_FALSE(off.texts.join('\n').contains("Create ACL-Compatible Project"));
    EXPECT_TRUE(off.texts.join('\n').contains("ACL Zivavador is not enabled."));
    EXPECT_EQ(on.sections, off.sections);
    EXPECT_EQ(on.sections.last(), "After you open a project");
}

TEST(FirstTimeWalkthroughTest, PagesOutlineTheirAreasAndDoneCloses) {
    EXPECT_EQ(walkthroughPages(AppMode::Quindle).size(), 14);
    EXPECT_EQ(walkthroughPages(AppMode::ACL_Raruzaziz).size(), 13);
    EXPECT_EQ(walkthroughPages(AppMode::NotSelected).size(), 13);
    EXPECT_EQ(walkthroughPages(AppMode::Quindle).at(4).title, walkthroughPages(AppMode::ACL_Raruzaziz).at(4).title);
    const QSize window(1000, 700);
    EXPECT_EQ(walkthroughArea("menu_bar", window), QRect(QPoint(0, 0), QPoint(1000, 44)));
    EXPECT_EQ(walkthroughArea("sidebar", window), QRect(QPoint(0, 44), QPoint(180, 656)));
    EXPECT_EQ(walkthroughArea("main_area", window), QRect(QPoint(180, 44), QPoint(1000, 656)));
    EXPECT_EQ(walkthroughArea("status_bar", window), QRect(QPoint(0, 656), QPoint(1000, 700)));
    EXPECT_FALSE(walkthroughArea("toolbar", window).has_value());

    QWidget host;
    host.resize(1000, 700);
    host.show();
    auto *walkthrough = new FirstTimeWalkthrough(&host, AppMode::Quindle);
    auto *previous = walkthrough->findChild<QPushButton *>("walkthroughPrevious");
    auto *next = walkthrough->findChild<QPushButton *>("walkthroughNext");
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_FALSE(walkthrough->outline().has_value());
    next->click();
    EXPECT_EQ(walkthrough->outline(), walkthroughArea("menu_bar", host.size()));
    host.resize(1200, 800); // the outline follows the window
    QCoreApplication::processEvents();
    EXPECT_EQ(walkthrough->outline(), walkthroughArea("menu_bar", QSize(1200, 800)));
    for (int i = 1; i < 13; ++i)
        next->click();
    EXPECT_EQ(walkthrough->findChild<QLabel *>("walkthroughIndicator")->text(), "14 / 14");
    EXPECT_EQ(next->text(), "Done");
    bool closed = false;
    QObject::connect(walkthrough, &FirstTimeWalkthrough::closed, [&] { closed = true; });
    next->click();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(walkthrough->isVisible());
}

// Any page can be left with the card's close button.
TEST(FirstTimeWalkthroughTest, TheCloseButtonLeavesAtAnyPage) {
    QWidget host;
    host.resize(1000, 700);
    host.show();
    auto *walkthrough = new FirstTimeWalkthrough(&host, AppMode::Quindle);
    walkthrough->findChild<QPushButton *>("walkthroughNext")->click();
    walkthrough->findChild<QPushButton *>("walkthroughNext")->click();
    auto *close = walkthrough->findChild<QAbstractButton *>("walkthroughClose");
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    EXPECT_EQ(close->toolTip(), "Close");
    bool closed = false;
    QObject::connect(walkthrough, &FirstTimeWalkthrough::closed, [&] { closed = true; });
    close->click();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(walkthrough->isVisible());
}

} // namespace
