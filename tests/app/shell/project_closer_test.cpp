#include "modal_helper.h"
#include "shell/project_closer.h"
#include "shell/stand_in_project_file_service.h"
#include "support/temp_app_support.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class ProjectCloserTest : public test::TempAppSupport {
protected:
    QTemporaryDir projects;
    StandInProjectFileService service;
    QWidget page;
    void SetUp() override {
        TempAppSupport::SetUp();
        service.openProject(projects.filePath("p.kto"));
        page.show();
    }
    bool close(bool unsaved, const std::function<bool()> &saveFlow, int *cleared) {
        return ProjectCloser::closeAllProjectFiles(
            &page, unsaved, [] { return true; }, [this](const ShouldStop &s) { service.cleanupTemporaryTaskTables(s); },
            [] {}, [] {}, [cleared] { ++*cleared; }, saveFlow, service);
    }
};

TEST_F(ProjectCloserTest, TheSaveQuestionClosedWithoutAnAnswerCancels) {
    int cleared = 0, saves = 0;
    whenModal<QMessageBox>([](QMessageBox *box) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &esc);
    });
    EXPECT_FALSE(close(true, [&] { return ++saves, true; }, &cleared));
    whenModal<QMessageBox>([](QMessageBox *box) { box->close(); }); // the window's close button
    EXPECT_FALSE(close(true, [&] { return ++saves, true; }, &cleared));
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(cleared, 0);
    EXPECT_TRUE(service.isOpen()) << "nothing was closed";
}

TEST_F(ProjectCloserTest, AnswersOfTheSaveQuestion) {
    const auto answer = [](const QString &label) {
        whenModal<QMessageBox>([label](QMessageBox *box) {
            for (QAbstractButton *b : box->buttons())
                if (b->text() == label)
                    b->click();
        });
    };
    int cleared = 0;
    answer("Save");
    EXPECT_FALSE(close(true, [] { return false; }, &cleared)) << "a failed save keeps the project open";
    EXPECT_TRUE(service.isOpen());

    answer("Don't Save");
    EXPECT_TRUE(close(true, [] { return false; }, &cleared));
    EXPECT_FALSE(service.isOpen());
    EXPECT_EQ(cleared, 1);
}

TEST_F(ProjectCloserTest, CleanupDropsTaskTablesAndNeedsNoForce) {
    service.execute("CREATE TABLE Task1 AS SELECT 1 AS a");
    service.execute("CREATE TABLE M_x_Task2_Task3 AS SELECT 1 AS a");
    service.execute("CREATE TABLE keep AS SELECT 1 AS a");
    int cleared = 0;
    EXPECT_TRUE(close(false, [] { return true; }, &cleared));
    service.openProject(projects.filePath("p.kto"));
    EXPECT_EQ(service.cleanupTemporaryTaskTables([] { return false; }), 0) << "already dropped";
}

TEST_F(ProjectCloserTest, ForceCloseInterruptsTheStatementAndWaitsForIt) {
    std::atomic<bool> cleanupReturned{false};
    QElapsedTimer clock;
    clock.start();
    bool sawStop = false;
    whenModal<ClosingCleanupDialog>([](ClosingCleanupDialog *d) {
        EXPECT_FALSE(d->forceCloseShown());
        auto *poll = new QTimer(d);
        QObject::connect(poll, &QTimer::timeout, d, [d, poll] {
            if (!d->forceCloseShown())
                return;
            poll->stop();
            for (QPushButton *b : d->findChildren<QPushButton *>())
                if (b->text() == "Force close")
                    b->click();
        });
        poll->start(20);
    });
    const ProjectCleanupOutcome outcome = ProjectCloser::runCleanupWithProgressDialog(
        [&](const ShouldStop &shouldStop) {
            try {
                // Runs for minutes unless interrupted.
                service.execute("SELECT count(*) FROM range(100000000000) a, range(1000) b WHERE a.range * b.range = 7");
            } catch (const std::exception &) {
            }
            sawStop = shouldStop();
            cleanupReturned = true;
        },
        &page, [] { return true; }, service, 300);
    EXPECT_EQ(outcome, ProjectCleanupOutcome::forced);
    EXPECT_EQ(projectCleanupOutcomeText(outcome), "ProjectCleanupOutcome.forced");
    EXPECT_TRUE(cleanupReturned) << "the run waits for the interrupted statement";
    EXPECT_TRUE(sawStop);
    EXPECT_LT(clock.elapsed(), 15000) << "the interrupt ended the statement";
    service.closeProject(true);
}

} // namespace
