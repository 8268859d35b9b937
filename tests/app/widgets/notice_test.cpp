// Where a notice appears: at the bottom of its window, but above the buttons and the status bar there,
// which it must never hide.

#include "widgets/notice.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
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

} // namespace
} // namespace kto
