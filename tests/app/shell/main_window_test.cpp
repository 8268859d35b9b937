#include "shell/main_window.h"

#include <gtest/gtest.h>

TEST(MainWindow, TitleAndMinimumSize) {
    kto::MainWindow window;
    EXPECT_EQ(window.windowTitle(), "Korvel Zivavador");
    EXPECT_EQ(window.minimumSize(), QSize(900, 600));
}
