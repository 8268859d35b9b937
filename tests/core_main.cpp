#include <QGuiApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "support/run_all_tests.h"

int main(int argc, char **argv) {
    // Tests never touch the user's real settings, logs or keys.
    QStandardPaths::setTestModeEnabled(true);
    // Chart pictures are drawn off screen, as in a batch run: text needs a GUI application, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return kto::test::runAllTests();
}
