#include "modal_helper.h"
#include "project/duckdb_manager.h"
#include "shell/project_closer.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class ProjectCloserTest : public test::TempAppSupport {
protected:
    QTemporaryDir projects;
    DuckDbManager manager;
    DuckDbProjectFileService service{manager};
    QWidget page;
    QString path;
    void SetUp() override {
        TempAppSupport::SetUp();
        path = service.createProject(projects.path(), "p");
        service.openProject(path);
        page.show();
    }
    bool close(bool unsaved, const std::function<bool()> &save, int *cleared) {
        return ProjectCloser::closeAllProjectFiles(
            &page, unsaved ? std::optional<QString>("script \"Load\"") : std::nullopt, [] { return true; },
            [this](const ShouldStop &s) { service.cleanupTemporaryTaskTables(s); }, [] {}, [] {},
            [cleared] { ++*cleared; }, save, service);
    }
};

// Presses the dialog's "Force close" as soon as it is shown and `ready` holds.
void pressForceCloseOnceShown(ClosingCleanupDialog *dialog, std::function<bool()> ready) {
    auto *poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, poll, ready = std::move(ready)] {
        if (!dialog->forceCloseShown() || !ready())
            return;
        poll->stop();
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == "Force close")
                b->click();
    });
    poll->start(10);
}

TEST_F(ProjectCloserTest, TheSaveQuestionClosedWithoutAnAnswerCancels) {
    int cleared = 0, saves = 0;
    whenModal<QMessageBox>([](QMessageBox *box) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &esc);
    });
    EXPECT_FALSE(close(
        true, [&] { return ++saves, true; }, &cleared));
    whenModal<QMessageBox>([](QMessageBox *box) { box->close(); }); // the window's close button
    EXPECT_FALSE(close(
        true, [&] { return ++saves, true; }, &cleared));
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
    QString question;
    whenModal<QMessageBox>([&question](QMessageBox *box) {
        question = box->windowTitle() + " | " + box->text();
        for (QAbstractButton *b : box->buttons())
            if (b->text() == "Save")
                b->click();
    });
    EXPECT_FALSE(close(
        true, [] { return false; }, &cleared))
        << "a failed save keeps the project open";
    EXPECT_EQ(question, "Save Changes? | You have unsaved changes to your script \"Load\". Do you want to save before "
                        "closing all project files?")
        << "the question names what is unsaved";
    EXPECT_TRUE(service.isOpen());

    answer("Don't Save");
    EXPECT_TRUE(close(
        true, [] { return false; }, &cleared));
    EXPECT_FALSE(service.isOpen());
    EXPECT_EQ(cleared, 1);
}

TEST_F(ProjectCloserTest, CleanupDropsTaskTablesAndNeedsNoForce) {
    // Working tables are those a flow run made; a user's own "Task9" stays.
    manager.runLoggedCommand("Flow", "CREATE TABLE Task1 AS SELECT 1 AS a");
    manager.runLoggedCommand("Flow", "CREATE TABLE M_x_Task2_Task3 AS SELECT 1 AS a");
    manager.runLoggedCommand("Flow", "CREATE TABLE keep AS SELECT 1 AS a");
    manager.execute("CREATE TABLE Task9 AS SELECT 1 AS a");
    int cleared = 0;
    EXPECT_TRUE(close(
        false, [] { return true; }, &cleared));
    service.openProject(path);
    QStringList left;
    for (const ResultRow &row : manager.query("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                                              "'main' ORDER BY table_name"))
        left.append(row.value("table_name").toString());
    EXPECT_EQ(left, QStringList({"Task9", "keep"}));
}

// Escape and the window's close button leave the clean-up dialog up, so "Force close" can still be reached.
TEST_F(ProjectCloserTest, TheCleanupDialogStaysUntilTheCleanupEnds) {
    bool shownAfterDismissals = false;
    whenModal<ClosingCleanupDialog>([&](ClosingCleanupDialog *d) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(d, &esc);
        d->close();
        QApplication::processEvents();
        shownAfterDismissals = d->isVisible();
        pressForceCloseOnceShown(d, [] { return true; });
    });
    const ProjectCleanupOutcome outcome = ProjectCloser::runCleanupWithProgressDialog(
        [](const ShouldStop &shouldStop) {
            QElapsedTimer waited;
            waited.start();
            while (!shouldStop() && waited.elapsed() < 10000)
                QThread::msleep(10);
        },
        &page, [] { return true; }, service, 300);
    EXPECT_TRUE(shownAfterDismissals);
    EXPECT_EQ(outcome, ProjectCleanupOutcome::forced);
}

TEST_F(ProjectCloserTest, ForceCloseAppearsOnlyAfterItsDelay) {
    for (const int delayMs : {0, 60000}) {
        ClosingCleanupDialog dialog(delayMs, &page);
        dialog.open();
        QApplication::processEvents();
        EXPECT_EQ(waitFor([&] { return dialog.forceCloseShown(); }, delayMs == 0 ? 15000 : 200), delayMs == 0)
            << delayMs;
    }
}

// Force close is pressed once the engine runs the clean-up's statement, not after a delay.
TEST_F(ProjectCloserTest, ForceCloseInterruptsTheStatementAndWaitsForIt) {
    std::atomic<bool> cleanupReturned{false};
    QElapsedTimer clock;
    clock.start();
    bool sawStop = false;
    whenModal<ClosingCleanupDialog>([this](ClosingCleanupDialog *d) {
        pressForceCloseOnceShown(d, [this] { return manager.hasActiveOperation(); });
    });
    const ProjectCleanupOutcome outcome = ProjectCloser::runCleanupWithProgressDialog(
        [&](const ShouldStop &shouldStop) {
            try {
                // Runs for minutes unless interrupted.
                manager.execute(
                    "SELECT count(*) FROM range(100000000000) a, range(1000) b WHERE a.range * b.range = 7");
            } catch (const std::exception &) {}
            sawStop = shouldStop();
            cleanupReturned = true;
        },
        &page, [] { return true; }, service, 0);
    EXPECT_EQ(outcome, ProjectCleanupOutcome::forced);
    EXPECT_EQ(projectCleanupOutcomeText(outcome), "ProjectCleanupOutcome.forced");
    EXPECT_TRUE(cleanupReturned) << "the run waits for the interrupted statement";
    EXPECT_TRUE(sawStop);
    EXPECT_LT(clock.elapsed(), 60000) << "the interrupt ended the statement";
    service.closeProject(true);
}

} // namespace
