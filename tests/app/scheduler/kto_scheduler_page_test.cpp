#include "project/duckdb_manager.h"
#include "project/objects/ai_flow_review_store.h"
#include "project/objects/ai_script_review_store.h"
#include "project/quindle_schema_initializer.h"
#include "scheduler/crontab_scheduler_backend.h"
#include "scheduler/kto_schedule_edit_dialog.h"
#include "scheduler/kto_scheduler_page.h"
#include "scheduler/kto_scheduler_service.h"
#include "support/korvel_process.h"
#include "support/slow_build.h"
#include "theme/app_theme.h"
#include "../theme/painted_contrast.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// The scheduler as the dialogs see it, kept in memory.
class MemoryBackend : public SchedulerBackend {
public:
    QList<SchedulerEntryRow> rows;
    QList<SchedulerEntryPayload> saved;
    QString failure;

    QList<SchedulerEntryRow> listEntries() override {
        if (!failure.isEmpty())
            throw KtoSchedulerException(failure);
        return rows;
    }
    void saveEntry(const SchedulerEntryPayload &payload) override { saved << payload; }
    void deleteEntry(const QString &, const QString &) override {}
};

bool waitFor(const std::function<bool()> &condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < test::slowBuildMs(10000))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

SchedulerEntryRow row(const QString &name, const QString &type, const QString &start) {
    KtoScheduledTaskDefinition d{.taskName = name,
                                 .projectPath = "C:\\Data\\Sales.kto",
                                 .itemName = "Nightly",
                                 .scheduleType = *scheduleTypeFromName(type)};
    d.startDate = SchedulerLocalTime::parseStartAt(start)->first;
    d.startTime = SchedulerLocalTime::parseStartAt(start)->second;
    return {.taskName = name,
            .taskPath = "\\KTO\\",
            .enabled = true,
            .description = d.toDescription(),
            .scheduleSummary = "At system startup"};
}

class SchedulerDialogs : public ::testing::Test {
protected:
    MemoryBackend *backend = nullptr;
    QTemporaryDir dir;

    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto memory = std::make_unique<MemoryBackend>();
        backend = memory.get();
        KtoSchedulerService::setBackend(std::move(memory));
    }
    void TearDown() override { KtoSchedulerService::setBackend(nullptr); }

    QString makeProject() {
        QString project = dir.filePath("Sales.kto");
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Nightly', '{}'), "
                        "('f2', ' Audit ', '{}')");
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Load', 'SELECT 1')");
        manager.closeProject();
        return project;
    }
};

} // namespace

TEST_F(SchedulerDialogs, BodyShowsEmptyErrorOrRows) {
    {
        KtoSchedulerDialog dialog("");
        ASSERT_TRUE(waitFor([&] { return !dialog.loading(); }));
        EXPECT_EQ(dialog.findChild<QStackedWidget *>()->currentIndex(), 1);
        EXPECT_EQ(dialog.findChild<QStackedWidget *>()->currentWidget()->property("text").toString(),
                  "No Korvel scheduled tasks yet.");
    }
    backend->failure = "crontab: cannot read";
    {
        KtoSchedulerDialog dialog("");
        ASSERT_TRUE(waitFor([&] { return !dialog.loading(); }));
        EXPECT_EQ(dialog.findChild<QStackedWidget *>()->currentWidget()->property("text").toString(),
                  "crontab: cannot read");
    }
    backend->failure.clear();
    backend->rows = {row("Weekly", "weekly", "2025-03-07 08:00"), row("Boot", "atStartup", "2025-03-07 08:00")};
    KtoSchedulerDialog dialog("");
    ASSERT_TRUE(waitFor([&] { return !dialog.loading(); }));
    auto *table = dialog.findChild<QTableWidget *>();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), "KTO - Weekly");
    EXPECT_EQ(table->item(0, 1)->text(), "Sales.kto");
    EXPECT_EQ(table->item(0, 3)->text(), "Flow");
    EXPECT_EQ(table->item(0, 4)->text(), "Weekly at Mar 7, 2025 8:00 AM");
    EXPECT_EQ(table->item(1, 4)->text(), "On system startup");
    EXPECT_EQ(table->item(1, 8)->text(), "\u2014");

    // The entries live in the user's crontab, and the page and its question say so.
    QStringList notes;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        notes << label->text();
    EXPECT_TRUE(notes.contains("Manage the scheduled tasks that run Korvel flows and scripts. Tasks are stored in "
                               "your crontab, each between KTO-BEGIN and KTO-END comment lines."))
        << notes.join('|').toStdString();
    QString question;
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            question = box->text();
            box->reject();
        }
    });
    auto *remove = table->cellWidget(0, 9)->findChildren<QToolButton *>().last();
    ASSERT_EQ(remove->toolTip(), "Remove");
    remove->click();
    EXPECT_EQ(question, "Delete \"KTO - Weekly\" from your crontab?\n\nThis cannot be undone.");
}

TEST_F(SchedulerDialogs, EditorLoadsNamesRefusesAndSaves) {
    const QString project = makeProject();
    KtoScheduleEditDialog::setExecutableOverride("/opt/korvel/korvel");
    KtoScheduleEditDialog dialog(KtoScheduleEditModel(project, KtoScheduleItemType::flow, QString("Missing")));
    ASSERT_TRUE(waitFor([&] { return !dialog.catalogLoading(); }));
    // A preset name the project lacks gives way to the first flow.
    EXPECT_EQ(dialog.model().catalog().flows, QStringList({"Audit", "Nightly"}));
    EXPECT_EQ(dialog.model().selectedItemName(), "Audit");
    EXPECT_EQ(dialog.windowTitle(), "Add scheduled task");

    bool finished = false;
    bool savedOk = false;
    QObject::connect(&dialog, &KtoScheduleEditDialog::saveFinished, [&](bool ok) {
        finished = true;
        savedOk = ok;
    });
    dialog.save(); // no task name yet
    EXPECT_TRUE(finished);
    EXPECT_FALSE(savedOk);
    EXPECT_TRUE(backend->saved.isEmpty());

    finished = false;
    for (QLineEdit *field : dialog.findChildren<QLineEdit *>())
        if (field->text().isEmpty() && !field->validator()) {
            field->setText("Morning audit");
            break;
        }
    dialog.save();
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_TRUE(savedOk);
    ASSERT_EQ(backend->saved.size(), 1);
    const SchedulerEntryPayload &p = backend->saved.first();
    EXPECT_EQ(p.taskName, "Morning audit");
    EXPECT_EQ(p.executable, "/opt/korvel/korvel");
    EXPECT_EQ(p.scheduleType, KtoScheduleType::daily);
    EXPECT_EQ(p.nativeArguments, QStringList({project, "--run-flow", "Audit", "--batch", "--exit-on-complete"}));
    // The stored argument text keeps the path as this system writes it.
    EXPECT_EQ(p.arguments, project + " --run-flow Audit --batch --exit-on-complete");
    EXPECT_TRUE(p.description.contains("\"daysOfWeek\":[1],\"dayOfMonth\":1")) << p.description.toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    KtoScheduleEditDialog::setExecutableOverride({});
}

// A flow or script of the AI assistant that has not run once in the project can be scheduled, and the editor
// says, as soon as it is chosen, that its runs will be refused; in a copy of the project file even the one
// that ran in the original is refused.
TEST_F(SchedulerDialogs, EditorSaysWhenTheChosenItemsRunsWillBeRefused) {
    const QString project = makeProject();
    {
        DuckDbManager manager;
        manager.openProject(project);
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f3', 'Proposed', '{}'), "
                        "('f4', 'Approved', '{}'), ('f5', 'Withdrawn', '{}')");
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s2', 'Generated', 'DROP "
                        "TABLE t'), ('s3', 'Caller', 'DO SCRIPT ''Generated'';'), ('s4', 'Outer', 'SELECT 1;\nDO "
                        "SCRIPT ''Caller'';'), ('s5', 'Runs proposed', 'DO FLOW ''Proposed'';')");
        AiFlowReviewStore::markFromAnswer(manager, "f3", {});
        AiFlowReviewStore::markFromAnswer(manager, "f4", {});
        AiFlowReviewStore::approveHere(manager, "f4");
        AiFlowReviewStore::markFromAnswer(manager, "f5", {});
        AiFlowReviewStore::approveHere(manager, "f5");
        AiFlowReviewStore::withdrawApproval(manager, "f5"); // as a refusal of its moved files does
        AiScriptReviewStore::markFromAnswer(manager, "s2", "DROP TABLE t");
        manager.closeProject();
    }
    KtoScheduleEditDialog::setExecutableOverride("/opt/korvel/korvel");
    KtoScheduleEditDialog dialog(KtoScheduleEditModel(project, KtoScheduleItemType::flow, QString("Nightly")));
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return !dialog.catalogLoading(); }));
    auto *warning = dialog.findChild<QLabel *>("scheduleItemUnreviewed");
    ASSERT_NE(warning, nullptr);
    QList<QComboBox *> combos = dialog.findChildren<QComboBox *>();
    QComboBox *type = nullptr;
    QComboBox *item = nullptr;
    for (QComboBox *combo : combos) {
        if (combo->findText("Script") >= 0)
            type = combo;
        else if (combo->findText("Nightly") >= 0)
            item = combo;
    }
    ASSERT_TRUE(type && item);
    // Keys on the dropdown, as a user steps through its names.
    const auto choose = [](QComboBox *combo, const QString &name) {
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);
        while (combo->currentText() != name && combo->currentIndex() < combo->count() - 1)
            QTest::keyClick(combo, Qt::Key_Down);
        return combo->currentText() == name;
    };
    const QString flowWarning = "This flow was proposed by the AI assistant and has not run yet in this project. Its "
                                "scheduled runs will be refused until it has run once from the builder, where its "
                                "tasks that act outside the project are shown for your confirmation.";
    const struct {
        const char *type;
        const char *item;
        QString shown; // empty: no warning
    } cases[] = {
        {"Flow", "Nightly", {}},
        {"Flow", "Proposed", flowWarning},
        {"Flow", "Approved", {}},
        {"Flow", "Withdrawn",
         "This flow was proposed by the AI assistant and has run in this project, but its approval was taken back "
         "because its files were not where they were when it was reviewed. Its scheduled runs will be refused until "
         "it has run once more from the builder, where its tasks that act outside the project are shown for your "
         "confirmation."},
        {"Script", "Load", {}},
        // The user's own scripts whose every run reaches one of them.
        {"Script", "Outer",
         "This script runs the AI assistant's script \"Generated\" through DO SCRIPT or DO FLOW, which has not run "
         "yet in this project. Its scheduled runs will be refused until that one has run once from its editor."},
        {"Script", "Runs proposed",
         "This script runs the AI assistant's flow \"Proposed\" through DO SCRIPT or DO FLOW, which has not run yet "
         "in this project. Its scheduled runs will be refused until that one has run once from the builder."},
        {"Script", "Generated",
         "This script holds SQL from an AI answer that has not run yet in this project. Its scheduled runs will be "
         "refused until it has run once from its editor, where the statements that change something are shown for "
         "your confirmation."},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(choose(type, c.type));
        ASSERT_TRUE(choose(item, c.item)) << c.item;
        EXPECT_EQ(warning->isVisible(), !c.shown.isEmpty()) << c.item;
        EXPECT_EQ(warning->text(), c.shown) << c.item;
    }

    // Such an entry is accepted all the same.
    bool saved = false;
    QObject::connect(&dialog, &KtoScheduleEditDialog::saveFinished, [&](bool ok) { saved = ok; });
    for (QLineEdit *field : dialog.findChildren<QLineEdit *>())
        if (field->text().isEmpty() && !field->validator()) {
            field->setText("Generated nightly");
            break;
        }
    dialog.save();
    ASSERT_TRUE(waitFor([&] { return saved; }));
    EXPECT_EQ(backend->saved.last().nativeArguments,
              QStringList({project, "--run-script", "Generated", "--batch", "--exit-on-complete"}));

    const QString copy = dir.filePath("Copy.kto");
    ASSERT_TRUE(QFile::copy(project, copy));
    KtoScheduleEditDialog copied(KtoScheduleEditModel(copy, KtoScheduleItemType::flow, QString("Approved")));
    copied.show();
    ASSERT_TRUE(waitFor([&] { return !copied.catalogLoading(); }));
    EXPECT_EQ(copied.findChild<QLabel *>("scheduleItemUnreviewed")->text(), flowWarning);
    KtoScheduleEditDialog::setExecutableOverride({});
}

namespace {

// How wide the label a button shows is painted: the span of the columns, away from its border, that hold
// ink standing out from its fill.
int paintedLabelWidth(QWidget &button) {
    const QImage image = button.grab().toImage().scaled(button.size());
    const QColor fill = test::paintedInk(button).fill;
    int first = image.width();
    int last = -1;
    for (int x = image.width() / 8; x < image.width() * 7 / 8; ++x)
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
            if (ThemeHelper::contrastRatio(image.pixelColor(x, y), fill) >= 3) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return last < first ? 0 : last - first + 1;
}

} // namespace

// The weekday chips of a weekly entry read in both themes: each shows its whole letter, a chosen day is
// filled where the others are not, and a click on a day fills it and adds it to the entry.
TEST_F(SchedulerDialogs, WeekdayChipsShowTheirLetterAndWhichDaysAreChosen) {
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
        SCOPED_TRACE(theme->name.toStdString());
        AppTheme::apply(app, *theme);
        KtoScheduleEditModel model(dir.filePath("absent.kto"));
        model.scheduleType = KtoScheduleType::weekly; // Monday alone is chosen
        KtoScheduleEditDialog dialog(model);
        dialog.show();
        QApplication::processEvents();
        auto *monday = dialog.findChild<QPushButton *>("weekdayChip1");
        auto *wednesday = dialog.findChild<QPushButton *>("weekdayChip3");
        ASSERT_TRUE(monday && wednesday);
        ASSERT_TRUE(monday->isVisible());

        const QFontMetrics metrics(wednesday->font());
        EXPECT_GE(paintedLabelWidth(*wednesday), metrics.boundingRect("W").width() * 3 / 4)
            << "the chip showed a sliver of its letter";
        const test::PaintedInk chosen = test::paintedInk(*monday);
        const test::PaintedInk open = test::paintedInk(*wednesday);
        EXPECT_GE(ThemeHelper::contrastRatio(chosen.fill, open.fill), 1.5) << "a chosen day looked like the others";
        EXPECT_GE(chosen.contrast, 4.5);
        EXPECT_GE(open.contrast, 4.5);

        QTest::mouseClick(wednesday, Qt::LeftButton);
        EXPECT_TRUE(dialog.model().weekdays.contains(3));
        EXPECT_EQ(test::paintedInk(*wednesday).fill.name(), chosen.fill.name());
    }
    AppTheme::apply(app, AppTheme::lightTheme());
}

// A crontab program of the test's own, keeping the table in a file beside it.
QString writeFakeCrontab(const QTemporaryDir &dir) {
    QString path = dir.filePath("crontab");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\ntable=\"$(dirname \"$0\")/table\"\n"
               "if [ \"$1\" = -l ]; then [ -f \"$table\" ] || { echo 'no crontab for me' >&2; exit 1; }; "
               "cat \"$table\"; exit 0; fi\n"
               "cp \"$1\" \"$table\"\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A scheduled run that finds the project open in a window fails; after Refresh the page says why, from the
// log the entry's run wrote. The run is started as cron starts it: nothing of the user's environment but a
// home folder and a plain PATH.
// A failed statement's result names what went wrong before where, and the row's buttons stay in view however long
// the result.
TEST_F(SchedulerDialogs, AFailedRunsResultSaysWhyFirstAndItsButtonsStayInView) {
    const struct {
        QString reason;
        QString shown;
    } cases[] = {
        {"Script \"Visual Flow\" failed at global statement #1 (statement index 0 of 1 in that script).\n"
         "no export location is selected for \"export.xlsx\" \u2014 choose the folder in the Export Data task, "
         "or a default export folder in the settings, and run again\n"
         "Call stack (root \u2192 current / failing frame): Visual Flow",
         "Code 5\nno export location is selected for \"export.xlsx\""},
        // A flow's failure names its task first in the log; the cell still shows the cause.
        {"SQL execution stopped at task \"Task006\" due to an error. Downstream tasks were not run.\n"
         "Flow \"Nightly\" failed at global statement #3 (statement index 2 of 4 in that script).\n"
         "no script is selected\n"
         "Call stack (root \u2192 current / failing frame): flow:Nightly",
         "Code 5\nno script is selected"},
    };
    for (const auto &c : cases) {
        SchedulerEntryRow failed = row("Nightly", "daily", "2025-03-07 08:00");
        failed.lastRunTime = "2025-03-08 08:00:05";
        failed.lastRunResult = 5;
        failed.lastRunReason = c.reason;
        backend->rows = {failed};
        QWidget window;
        window.resize(1100, 760);
        KtoSchedulerDialog dialog("", &window);
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return !dialog.loading(); }));
        auto *table = dialog.findChild<QTableWidget *>();
        EXPECT_TRUE(table->item(0, 8)->text().startsWith(c.shown)) << table->item(0, 8)->text().toStdString();
        QApplication::processEvents();
        auto *remove = table->cellWidget(0, 9)->findChildren<QToolButton *>().last();
        const QRect shown(remove->mapTo(table->viewport(), QPoint(0, 0)), remove->size());
        EXPECT_TRUE(table->viewport()->rect().contains(shown))
            << shown.x() << "+" << shown.width() << " in " << table->viewport()->width();
        // The columns fill the table's width: no empty band to the right of the row's buttons.
        EXPECT_GE(shown.right(), table->viewport()->width() - 80) << shown.right();
    }
}

// The start time takes typed digits, as a time box does: a click on the hours, "0930", and the entry starts at
// 09:30.
TEST_F(SchedulerDialogs, TheStartTimeTakesTypedDigits) {
    const QString project = makeProject();
    KtoScheduleEditDialog::setExecutableOverride("/opt/korvel/korvel");
    KtoScheduleEditDialog dialog(KtoScheduleEditModel(project, KtoScheduleItemType::flow, QString("Nightly")));
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return !dialog.catalogLoading(); }));
    auto *time = dialog.findChild<QTimeEdit *>();
    ASSERT_NE(time, nullptr);
    // On the hours, where the pointer meets the box's own line edit.
    const QPoint hours(8, time->height() / 2);
    QWidget *under = time->childAt(hours) ? time->childAt(hours) : time;
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(time, hours));
    QApplication::processEvents();
    QTest::keyClicks(time, "0930");
    EXPECT_EQ(time->time(), QTime(9, 30)) << time->text().toStdString();
    for (QLineEdit *field : dialog.findChildren<QLineEdit *>())
        if (field->text().isEmpty() && !field->validator() && field->parent() != time) {
            field->setText("Morning");
            break;
        }
    bool saved = false;
    QObject::connect(&dialog, &KtoScheduleEditDialog::saveFinished, [&](bool ok) { saved = ok; });
    dialog.save();
    ASSERT_TRUE(waitFor([&] { return saved; }));
    ASSERT_EQ(backend->saved.size(), 1);
    EXPECT_TRUE(backend->saved.first().description.contains("09:30"))
        << backend->saved.first().description.toStdString();
    KtoScheduleEditDialog::setExecutableOverride({});
}

// A repeated run says how often it repeats, not only the day's first time.
TEST_F(SchedulerDialogs, AScheduleSaysHowOftenItRepeats) {
    const struct {
        std::optional<int> minutes, hours, forHours;
        const char *shown;
    } cases[] = {
        {1, {}, {}, "Daily at Mar 7, 2025 8:00 AM, every minute"},
        {15, {}, 8, "Daily at Mar 7, 2025 8:00 AM, every 15 minutes for 8 hours"},
        {{}, 2, {}, "Daily at Mar 7, 2025 8:00 AM, every 2 hours"},
        {{}, {}, {}, "Daily at Mar 7, 2025 8:00 AM"},
    };
    for (const auto &c : cases) {
        KtoScheduledTaskInfo task;
        task.scheduleType = KtoScheduleType::daily;
        task.startAtLocal = "2025-03-07 08:00";
        task.repeatEveryMinutes = c.minutes;
        task.repeatEveryHours = c.hours;
        task.repetitionDurationHours = c.forHours;
        EXPECT_EQ(KtoSchedulerDialog::scheduleLabel(task), c.shown);
    }
}

TEST_F(SchedulerDialogs, ARunRefusedByAnOpenWindowShowsWhyAfterRefresh) {
    const QString project = makeProject();
    const QString crontab = writeFakeCrontab(dir);
    KtoSchedulerService::setBackend(std::make_unique<CrontabSchedulerBackend>(CrontabSchedulerBackend::Options{
        .crontabProgram = crontab, .stateFolder = dir.filePath("state"), .logFolder = dir.filePath("logs")}));
    KtoSchedulerService::createOrUpdateTask({.taskName = "Nightly",
                                             .executable = test::korvelBinary(),
                                             .projectPath = project,
                                             .itemType = KtoScheduleItemType::flow,
                                             .itemName = "Nightly",
                                             .scheduleType = KtoScheduleType::daily,
                                             .startDate = QDate::currentDate().addDays(-1),
                                             .startTime = QTime(3, 0)});
    QFile table(dir.filePath("table"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    QString cronLine;
    for (const QString &line : QString::fromUtf8(table.readAll()).split('\n'))
        if (line.startsWith("0 3 * * * "))
            cronLine = line;
    ASSERT_TRUE(cronLine.contains(" --log ")) << cronLine.toStdString();

    KtoSchedulerDialog page("");
    ASSERT_TRUE(waitFor([&] { return !page.loading(); }));
    auto result = [&] { return page.findChild<QTableWidget *>()->item(0, 8); };
    EXPECT_EQ(result()->text(), "\u2014");
    QStringList notes;
    for (QLabel *label : page.findChildren<QLabel *>())
        notes << label->text();
    EXPECT_TRUE(notes.contains("A project left open in a Korvel Zivavador window refuses its scheduled runs: close it "
                               "there before a run is due. A failed run shows its reason under its result."))
        << notes.join('|').toStdString();

    test::KorvelProcess window(dir.filePath("home"), test::KorvelProcess::Kind::window, {project});
    // The window checks that the project opens, closes it, and opens it for good.
    ASSERT_TRUE(window.waitForOutput([](const QString &output) {
        return output.count("KTO_OPEN: phase: open_ok") == 2;
    })) << window.output().toStdString();
    QProcess run;
    run.start("/usr/bin/env", {"-i", "HOME=" + dir.filePath("home"), "PATH=/usr/bin:/bin", "SHELL=/bin/sh", "/bin/sh",
                               "-c", cronLine.section(' ', 5)});
    ASSERT_TRUE(run.waitForFinished(test::slowBuildMs(60000)));
    const QString refusal = "Batch run failed: The project is open in another Korvel Zivavador window (process " +
                            QString::number(window.pid()) + "): " + project + ". Close it there, and try again.";
    // What cron mails: the run's own lines, without a word from Qt about the session cron does not have.
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    const QString err = QString::fromUtf8(run.readAllStandardError());
    EXPECT_TRUE(out.contains("\nERROR: " + refusal + "\n")) << out.toStdString();
    EXPECT_FALSE((out + err).contains("QStandardPaths")) << (out + err).toStdString();
    QFile log(dir.filePath("logs/scheduled_" + CrontabSchedulerBackend::entryId("Nightly", "\\KTO\\") + ".log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    const QStringList logLines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(logLines.isEmpty());
    EXPECT_TRUE(logLines.last().endsWith("] ERROR: " + refusal)) << logLines.join('\n').toStdString();

    QPushButton *refresh = nullptr;
    for (QPushButton *button : page.findChildren<QPushButton *>())
        if (button->text() == "Refresh")
            refresh = button;
    ASSERT_TRUE(refresh);
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !page.loading(); }));
    EXPECT_EQ(result()->text(), "Code 3\n" + refusal) << window.output().toStdString();
}

TEST(KtoScheduleEditModel, OpeningAnEntryAndSwitchingType) {
    KtoScheduledTaskInfo once;
    once.taskName = "Once";
    once.projectPath = "/p/a.kto";
    once.itemType = KtoScheduleItemType::script;
    once.itemName = "Load";
    once.scheduleType = KtoScheduleType::oneTime;
    once.startAtLocal = "2025-03-07 18:30";
    once.repeatEveryHours = 2;
    once.repeatEveryMinutes = 15;
    once.repetitionDurationHours = 0;
    KtoScheduleEditModel model(once, "/other.kto");
    EXPECT_EQ(model.title(), "Edit scheduled task");
    EXPECT_EQ(model.projectPath, "/p/a.kto");
    EXPECT_EQ(model.scheduleType, KtoScheduleType::daily); // shown and saved as daily
    EXPECT_EQ(model.startTime, QTime(18, 30));
    EXPECT_EQ(model.repeatText, "2");
    EXPECT_TRUE(model.repeatInHours);
    EXPECT_TRUE(model.stopAfterText.isEmpty());

    model.setCatalog({.flows = {"F1"}, .scripts = {}});
    EXPECT_FALSE(model.selectedItemName()); // Load is not among the project's scripts, and there are none
    model.setItemType(KtoScheduleItemType::flow);
    EXPECT_EQ(model.selectedItemName(), "F1");

    QTemporaryDir dir;
    const QString project = dir.filePath("a.kto");
    QFile(project).open(QIODevice::WriteOnly);
    KtoScheduleEditModel fresh(project);
    fresh.taskName = "T";
    fresh.setCatalog({.flows = {"F1"}, .scripts = {}});
    fresh.repeatText = "90";
    fresh.stopAfterText = "8";
    auto request = fresh.buildDefinition("/opt/k");
    ASSERT_TRUE(request.definition) << request.message.toStdString();
    EXPECT_EQ(request.definition->repeatEveryMinutes, 90);
    EXPECT_EQ(request.definition->repetitionDurationHours, 8);
    fresh.repeatText = "0";
    EXPECT_FALSE(fresh.buildDefinition("/opt/k").definition->repeatEveryMinutes);
    fresh.scheduleType = KtoScheduleType::monthly;
    fresh.dayOfMonthText = "32";
    EXPECT_EQ(fresh.buildDefinition("/opt/k").message, "Enter a valid day of the month (1\u201331).");
    fresh.projectPath = dir.filePath("gone.kto");
    EXPECT_EQ(fresh.buildDefinition("/opt/k").message, "Project file not found:\n" + dir.filePath("gone.kto"));
}
