#include "shell/startup_logger.h"
#include "shell/startup_sequence.h"
#include "support/temp_app_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace kto;

namespace {

QStringList fileLines(const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.endsWith('\n'));
    text.chop(1);
    return text.split('\n');
}

// "[2026-03-04T09:15:02.123] message" or with six fractional digits.
QString messageOf(const QString &entry) {
    static const QRegularExpression stamp(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?\] )");
    const auto match = stamp.match(entry);
    EXPECT_TRUE(match.hasMatch()) << entry.toStdString();
    return entry.mid(match.capturedLength());
}

class StartupLoggerTest : public test::TempAppSupport {
protected:
    QTemporaryDir exeDir;
};

TEST_F(StartupLoggerTest, WritesHeaderThenEarlierEntriesInOrder) {
    StartupLogger logger(exeDir.path());
    logger.log("first");
    logger.logError("Step 2: ERROR initializing window manager", QString("no display"), QString("#0 main"));
    EXPECT_FALSE(logger.logFilePath());
    logger.initialize();
    logger.log("after");

    ASSERT_TRUE(logger.logFilePath());
    const QString path = *logger.logFilePath();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(supportDir.path()).filePath("logs"));
    EXPECT_TRUE(QRegularExpression(R"(^startup_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.log$)")
                    .match(QFileInfo(path).fileName())
                    .hasMatch());

    const QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "=== APPLICATION STARTUP LOG ===");
    EXPECT_TRUE(QRegularExpression(R"(^Started at: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}(\d{3})?$)")
                    .match(lines[1])
                    .hasMatch());
    EXPECT_EQ(lines[2], "Log file location: " + path);
    EXPECT_EQ(lines[3], "Full path: " + QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(lines[4], "");
    const QStringList expected = {"first",
                                  "ERROR: Step 2: ERROR initializing window manager",
                                  "  Error details: no display",
                                  "  Stack trace: #0 main",
                                  "Logger initialized successfully",
                                  "after"};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(messageOf(lines[5 + i]), expected[i]);
    EXPECT_TRUE(logger.pendingLines().isEmpty());

    logger.initialize(); // a second call writes no second header
    EXPECT_EQ(fileLines(path).size(), 11);
}

TEST_F(StartupLoggerTest, FallsBackBesideTheExecutableWhenTheSupportFolderIsUnusable) {
    QFile blocker(supportFile("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserFolders::setAppSupportOverride(blocker.fileName()); // a file: "logs" cannot be made under it

    StartupLogger logger(exeDir.path());
    logger.initialize();
    ASSERT_TRUE(logger.logFilePath());
    EXPECT_EQ(QFileInfo(*logger.logFilePath()).absolutePath(), QDir(exeDir.path()).filePath("logs"));
    EXPECT_TRUE(logger.isInitialized());
}

TEST_F(StartupLoggerTest, KeepsEverythingInMemoryWhenNoFolderCanBeUsed) {
    QFile blocker(supportFile("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserFolders::setAppSupportOverride(blocker.fileName());

    StartupLogger logger(blocker.fileName());
    logger.log("early");
    logger.initialize();
    EXPECT_FALSE(logger.isInitialized());
    EXPECT_FALSE(logger.logFilePath());
    StartupSequence::logLogFileLocation(logger);
    logger.log("late");

    const QStringList pending = logger.pendingLines();
    ASSERT_EQ(pending.size(), 4);
    EXPECT_EQ(messageOf(pending[0]), "early");
    EXPECT_TRUE(pending[1].startsWith("ERROR: Could not initialize logger: ")) << "this entry has no stamp";
    EXPECT_EQ(messageOf(pending[2]), "WARNING: Log file path is null - logging may not be working");
    EXPECT_EQ(messageOf(pending[3]), "late");
}

TEST(StartupLoggerStamps, FileNameAndMicroseconds) {
    const QDateTime t(QDate(2026, 3, 4), QTime(9, 15, 2, 123));
    EXPECT_EQ(StartupLogger::fileNameFor(t), "startup_2026-03-04T09-15-02.log");
    const qint64 micros = t.toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(StartupLogger::isoStamp(micros), "2026-03-04T09:15:02.123");
    EXPECT_EQ(StartupLogger::isoStamp(micros + 456), "2026-03-04T09:15:02.123456");
    EXPECT_EQ(StartupLogger::headerStamp(micros + 7), "2026-03-04 09:15:02.123007");
}

} // namespace
