#include "ai/ai_action_button.h"
#include "ai_screen_support.h"
#include "app/shell/modal_helper.h"

#include <QEnterEvent>
#include <gtest/gtest.h>

using namespace kto;

namespace {

void hover(AiActionButton &button, bool enter) {
    if (enter) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&button, &event);
    } else {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &event);
    }
}

} // namespace

TEST(AiActionButton, HoverSweepsOnceAndTheIdleSweepWaitsFiveToEightSeconds) {
    AiActionButton button("AI Explorer", 32, 12);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &AiActionButton::clicked, [&] { ++clicks; });
    // A coarse timer may be moved by up to 5 % of its interval, so up to 8,400 ms can remain.
    EXPECT_GE(button.idleSweepRemainingMs(), 4000);
    EXPECT_LE(button.idleSweepRemainingMs(), 8400);

    hover(button, true);
    EXPECT_TRUE(button.isSweeping());
    EXPECT_LT(button.idleSweepRemainingMs(), 0) << "no idle sweep while the pointer is over it";
    hover(button, false);
    hover(button, true); // a second entry during the sweep starts nothing new
    ASSERT_TRUE(test::waitFor([&] { return !button.isSweeping(); }, 3000));
    EXPECT_DOUBLE_EQ(button.sweep(), 0);
    EXPECT_GE(button.idleSweepRemainingMs(), 4000) << "the sweep that ended schedules the next";
    hover(button, false);
    EXPECT_GE(button.idleSweepRemainingMs(), 4000);

    button.click();
    button.setEnabled(false);
    button.click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button.sizeHint().height(), 32);
    test::renderScreen(
        [] {
            auto box = std::make_unique<QWidget>();
            box->resize(320, 60);
            auto *on = new AiActionButton("AI Assistant", 32, 12, box.get());
            on->setGeometry(10, 14, on->sizeHint().width(), 32);
            auto *off = new AiActionButton("AI Explorer", 32, 12, box.get());
            off->setEnabled(false);
            off->setGeometry(170, 14, off->sizeHint().width(), 32);
            return box;
        },
        "ai_action_button");
}
