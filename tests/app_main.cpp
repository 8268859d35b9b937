#include "tour/ftx_integration.h"

#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "support/run_all_tests.h"

int main(int argc, char **argv) {
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // No test but the tour's own meets the tour's offer.
    kto::FtxIntegration::markOffered();
    ::testing::InitGoogleTest(&argc, argv);
    return kto::test::runAllTests();
}
