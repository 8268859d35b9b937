#pragma once

#include "platform/user_folders.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto::test {

// Gives the test its own empty application-support folder, so settings, keys and logs of one test never
// meet another's (CTest runs tests side by side).
class TempAppSupport : public ::testing::Test {
protected:
    QTemporaryDir supportDir;

    void SetUp() override {
        ASSERT_TRUE(supportDir.isValid());
        UserFolders::setAppSupportOverride(supportDir.path());
    }
    void TearDown() override { UserFolders::setAppSupportOverride({}); }

    QString supportFile(const QString &name) const { return supportDir.filePath(name); }
};

} // namespace kto::test
