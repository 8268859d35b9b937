// Where a notice appears: at the bottom of its window, but above the buttons and the status bar there,
// which it must never hide.

#include "widgets/notice.h"

#include "../theme/painted_contrast.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace kto {
namespace {

QLabel *shownNotice(QWidget *window) {
    const QList<QLabel *> labels = window->findChildren<QLabel *>(Notice::objectName());
    return labels.isEmpty() ? nullptr : labels.last();
}

TEST(Notice, SitsAboveTheBottomButtonsAndStatusBar) {
    enum class Bottom { nothing, buttonBox, statusBar };
    for (const Bottom bottom : {Bottom::nothing, Bottom::buttonBox, Bottom::statusBar}) {
        QDialog window;
        window.resize(700, 500);
        auto *column = new QVBoxLayout(&window);
        column->addStretch(1);
        QWidget *chrome = nullptr;
        if (bottom == Bottom::buttonBox) {
            auto *buttons = new QDialogButtonBox(&window);
            buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
            chrome = buttons;
        } else if (bottom == Bottom::statusBar) {
            chrome = new QLabel(QStringLiteral("Project: Sales.kto · 12 tables"), &window);
            chrome->setProperty("noticeClearance", true);
            chrome->setFixedHeight(28);
        }
        if (chrome)
            column->addWidget(chrome);
        window.show();
        QApplication::processEvents();
        Notice::show(&window, QStringLiteral("Could not check for updates. Please try again later."), Qt::red);
        const QLabel *notice = shownNotice(&window);
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_LE(notice->geometry().bottom(), window.height() - 16);
        EXPECT_GE(notice->geometry().top(), 0);
        if (chrome) {
            const QRect covered(chrome->mapTo(&window, QPoint(0, 0)), chrome->size());
            EXPECT_FALSE(notice->geometry().intersects(covered)) << int(bottom);
            EXPECT_GE(covered.top() - notice->geometry().bottom(), 8) << int(bottom);
        } else {
            EXPECT_EQ(notice->geometry().bottom(), window.height() - 16 - 1);
        }
    }
}

// Only what the notice would cover pushes it up: a button low in a side column (the sidebar's "+" of
// Visualizations once the lists above it grow) leaves it at the bottom of the window.
TEST(Notice, AButtonBesideItsPlaceDoesNotLiftIt) {
    QWidget window;
    window.resize(1280, 800);
    auto *add = new QToolButton(&window);
    add->setText(QStringLiteral("+"));
    add->setGeometry(140, 610, 20, 20);
    window.show();
    QApplication::processEvents();
    Notice::show(&window, QStringLiteral("SQL executed successfully"), Qt::darkGreen);
    const QLabel *notice = shownNotice(&window);
    ASSERT_TRUE(notice);
    ASSERT_FALSE(notice->geometry().intersects(add->geometry()));
    EXPECT_EQ(notice->geometry().bottom(), window.height() - 16 - 1);

    add->setGeometry(620, 760, 40, 30); // under the notice's place: it stands above it
    Notice::withdrawAll(&window);
    Notice::show(&window, QStringLiteral("SQL executed successfully"), Qt::darkGreen);
    const QLabel *raised = shownNotice(&window);
    ASSERT_TRUE(raised);
    EXPECT_LE(raised->geometry().bottom(), 760 - 8);
}

// Notices shown together stand one above the other, the newest lowest; closing one lets the others
// close up, each still clear of the rest, and a withdrawn notice goes whatever its time.
TEST(Notice, NoticesShownTogetherStackWithoutCoveringEachOther) {
    QDialog window;
    window.resize(700, 500);
    window.show();
    QApplication::processEvents();
    const QStringList texts{"First", "Second", "Third"};
    for (const QString &text : texts)
        Notice::show(&window, text, Qt::red, 0);
    const auto visible = [&] {
        QList<QLabel *> shown;
        for (QLabel *label : window.findChildren<QLabel *>(Notice::objectName()))
            if (!label->isHidden())
                shown << label;
        return shown;
    };
    const auto expectStacked = [&](const QStringList &expected) {
        const QList<QLabel *> shown = visible();
        QStringList order;
        for (QLabel *label : shown)
            order << label->text();
        EXPECT_EQ(order, expected);
        for (qsizetype i = 1; i < shown.size(); ++i)
            EXPECT_LT(shown.at(i - 1)->geometry().bottom(), shown.at(i)->geometry().top()) << i;
        if (!shown.isEmpty())
            EXPECT_EQ(shown.last()->geometry().bottom(), window.height() - 16 - 1) << "the newest at the bottom";
    };
    expectStacked(texts);
    QLabel *third = visible().last();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), third->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(third, &press);
    expectStacked({"First", "Second"});
    Notice::withdraw(&window, "First");
    expectStacked({"Second"});
    Notice::withdrawAll(&window);
    expectStacked({});
}

// A notice's words read on its colour, whichever theme is on: white on the light theme's green and orange
// was barely legible.
// A notice showing when the window is made smaller (or larger) follows its bottom edge and stays above the
// status bar there, narrowed to the new width where the window is narrower than the notice was.
// A button that appears under a notice already shown (an import's Cancel, shown as the import starts) is
// soon left clear: the notice moves up above it.
TEST(Notice, MovesUpFromAButtonThatAppearsUnderIt) {
    QWidget window;
    window.resize(900, 600);
    auto *column = new QVBoxLayout(&window);
    column->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel import"), &window);
    cancel->setMinimumWidth(600);
    cancel->hide();
    column->addWidget(cancel);
    window.show();
    QApplication::processEvents();
    Notice::show(&window, QStringLiteral("Showing first 100 lines from file (preview)"), Qt::darkGray, 0);
    const QLabel *notice = shownNotice(&window);
    ASSERT_TRUE(notice);
    cancel->show();
    QApplication::processEvents();
    const QRect button(cancel->mapTo(&window, QPoint(0, 0)), cancel->size());
    ASSERT_TRUE(notice->geometry().intersects(button)) << "the button must appear where the notice stands";
    QElapsedTimer waited;
    waited.start();
    while (notice->geometry().intersects(button) && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(notice->geometry().intersects(button));
    EXPECT_LE(notice->geometry().bottom(), button.top() - 8);
}

TEST(Notice, FollowsTheWindowWhenItIsResized) {
    QWidget window;
    window.resize(900, 700);
    auto *column = new QVBoxLayout(&window);
    column->addStretch(1);
    auto *status = new QLabel(QStringLiteral("Project: Sales.kto"), &window);
    status->setProperty("noticeClearance", true);
    status->setFixedHeight(28);
    column->addWidget(status);
    window.show();
    QApplication::processEvents();
    Notice::show(&window, QStringLiteral("Korvel project loaded: Sales"), Qt::darkGreen, 0);
    Notice::show(&window, QStringLiteral("The project was opened read-only."), Qt::darkYellow, 0);
    for (const QSize size : {QSize(500, 380), QSize(1000, 800)}) {
        SCOPED_TRACE(size.height());
        window.resize(size);
        QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_EQ(window.size(), size);
        const QRect statusBox(status->mapTo(&window, QPoint(0, 0)), status->size());
        const QList<QLabel *> notices = window.findChildren<QLabel *>(Notice::objectName());
        ASSERT_EQ(notices.size(), 2);
        for (const QLabel *notice : notices) {
            EXPECT_TRUE(window.rect().contains(notice->geometry())) << notice->text().toStdString();
            EXPECT_LE(notice->geometry().bottom(), statusBox.top() - 8) << notice->text().toStdString();
        }
        EXPECT_EQ(notices.last()->geometry().bottom(), statusBox.top() - 8 - 1) << "the newest at the bottom";
        EXPECT_LT(notices.first()->geometry().bottom(), notices.last()->geometry().top());
    }
}

TEST(Notice, ItsTextReadsOnTheGreenOrangeAndRedOfEveryTheme) {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme(), &AppTheme::calmTheme()}) {
        AppTheme::apply(*app, *theme);
        for (const QColor &colour :
             {ThemeHelper::getSuccessColor(), ThemeHelper::getWarningColor(), ThemeHelper::getErrorColor()}) {
            QDialog window;
            window.resize(700, 500);
            window.show();
            QApplication::processEvents();
            Notice::show(&window, QStringLiteral("Settings saved successfully"), colour, 0);
            QLabel *notice = shownNotice(&window);
            ASSERT_TRUE(notice);
            const test::PaintedInk ink = test::paintedInk(*notice);
            EXPECT_EQ(ink.fill.rgb(), colour.rgb()) << theme->name.toStdString();
            EXPECT_GE(ink.contrast, 4.5) << theme->name.toStdString() << ": text on " << colour.name().toStdString();
        }
    }
    AppTheme::apply(*app, AppTheme::lightTheme());
}

} // namespace
} // namespace kto
