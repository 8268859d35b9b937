// The record a later session follows a run by: it names the process by its id and its start, so a
// process that was given the id of an ended one is not taken for ACL.

#include "acl/acl_run_record.h"
#include "support/temp_app_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

using namespace kto;

namespace {

class AclRunRecordTest : public test::TempAppSupport {
protected:
    QTemporaryDir folder;
    QString project() const { return folder.filePath("Audit.ACL"); }
};

// A process that has ended, reaped: its id and the start it had.
std::pair<qint64, QString> endedProcess() {
    QProcess process;
    process.start("sleep", {"0.2"});
    EXPECT_TRUE(process.waitForStarted());
    const qint64 pid = process.processId();
    const QString start = processStartOf(pid).value_or(QString());
    EXPECT_TRUE(process.waitForFinished());
    return {pid, start};
}

TEST_F(AclRunRecordTest, AProcessRunsOnlyWithTheRecordedStart) {
    const qint64 self = QCoreApplication::applicationPid();
    const QString selfStart = processStartOf(self).value_or(QString());
    ASSERT_FALSE(selfStart.isEmpty());
    const auto [ended, endedStart] = endedProcess();
    ASSERT_FALSE(endedStart.isEmpty());
    struct Case {
        const char *what;
        qint64 pid;
        QString start;
        bool running;
    } cases[] = {
        {"the recorded process", self, selfStart, true},
        {"its id given to another process", self, QString::number(selfStart.toLongLong() + 1), false},
        {"ended", ended, endedStart, false},
        {"no process id", 0, selfStart, false},
    };
    for (const Case &c : cases) {
        AclRunRecord record;
        record.pid = c.pid;
        record.processStart = c.start;
        EXPECT_EQ(record.processRunning(), c.running) << c.what;
    }
}

TEST_F(AclRunRecordTest, KeptPerProjectAndRemovedOnlyForItsProcess) {
    AclRunRecord record{4242,
                        "99",
                        project(),
                        folder.filePath("KTO_Status.log"),
                        "Claims review",
                        {{"t1", "Task001"}, {"t2", "Task 2"}},
                        "/private/acl-run"};
    ASSERT_TRUE(record.save());
    const std::optional<AclRunRecord> read = AclRunRecord::load(project());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pid, 4242);
    EXPECT_EQ(read->processStart, "99");
    EXPECT_EQ(read->flowName, "Claims review");
    EXPECT_EQ(read->statusLog, folder.filePath("KTO_Status.log"));
    EXPECT_EQ(read->outputBase, "/private/acl-run");
    ASSERT_EQ(read->order.size(), 2);
    EXPECT_EQ(read->order.at(1).name, "Task 2");
    EXPECT_EQ(read->note().projectFile, "Audit.ACL");
    EXPECT_FALSE(AclRunRecord::load(folder.filePath("Other.ACL"))) << "another project has none";

    AclRunRecord::remove(project(), 4243); // a later run's end does not take this one's record
    EXPECT_TRUE(AclRunRecord::load(project()));
    AclRunRecord::remove(project(), 4242);
    EXPECT_FALSE(AclRunRecord::load(project()));
}

} // namespace
