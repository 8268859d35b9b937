/*
 * Pins the exact text that scheduled runs are stored as and read back from: command-line
 * arguments, the JSON description of a task, crontab failure messages and local date-times. A task
 * definition goes out as a description and an argument string; a listed entry comes back through
 * mapRow, which can fall back on the arguments. The tests are largely tables of input and expected
 * text, looped over row by row. Validation gets its clock as a parameter, while the display checks
 * change the process-wide default locale and leave it at US English.
 */
#include "scheduler/kto_scheduled_task.h"
#include "scheduler/kto_scheduler_command_builder.h"
#include "scheduler/kto_scheduler_service.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

std::string text(const std::optional<QString> &value) { return value ? value->toStdString() : "<none>"; }

} // namespace

TEST(KtoSchedulerCommandBuilder, ArgumentStrings) {
    struct Case {
        QString project;
        KtoScheduleItemType type;
        QString item;
        QString expected;
    };
    // Quoting is decided argument by argument: a blank or a quote inside brings the surrounding
    // quotes, while C:\a.kto goes bare. An inner quote gets a backslash, so a"b is written "a\"b".
    // An item name of two blanks is trimmed and comes out as an empty quoted argument.
    const QList<Case> cases = {
        {"C:\\Data\\Sales.kto", KtoScheduleItemType::script, "08-LoadData",
         "C:\\Data\\Sales.kto --run-script 08-LoadData --batch --exit-on-complete"},
        // This system's path is kept as it is written, no backslashes put in.
        {"/data/My Sales.kto", KtoScheduleItemType::flow, "Nightly ETL",
         "\"/data/My Sales.kto\" --run-flow \"Nightly ETL\" --batch --exit-on-complete"},
        {"C:\\a.kto", KtoScheduleItemType::flow, "a\"b", "C:\\a.kto --run-flow \"a\\\"b\" --batch --exit-on-complete"},
        {"C:\\a.kto", KtoScheduleItemType::flow, "  ", "C:\\a.kto --run-flow \"\" --batch --exit-on-complete"},
    };
    // The builder takes item, type, project, whereas a row starts with the project. Item and
    // project are both strings, so swapping them would still compile.
    for (const Case &c : cases)
        EXPECT_EQ(KtoSchedulerCommandBuilder::buildArgumentString(c.item, c.type, c.project).toStdString(),
                  c.expected.toStdString());
    // The list form holds one argument per element, so the path keeps its blank and gets no
    // quotes.
    EXPECT_EQ(KtoSchedulerCommandBuilder::buildArgumentList("N", KtoScheduleItemType::flow, "/data/a b.kto"),
              QStringList({"/data/a b.kto", "--run-flow", "N", "--batch", "--exit-on-complete"}));
}

TEST(KtoSchedulerCommandBuilder, TokensAndParsedArguments) {
    // Inside a quoted run a doubled quote stands for one quote character and does not end the run,
    // so ""hi"" is read as "hi" within the third token.
    EXPECT_EQ(KtoSchedulerCommandBuilder::tokenizeWindowsCommandLine(
                  "\"C:\\My Dir\\a.kto\" --run-flow \"He said \"\"hi\"\"\""),
              QStringList({"C:\\My Dir\\a.kto", "--run-flow", "He said \"hi\""}));
    // Only blanks separate; a quoted empty argument gives no token.
    EXPECT_EQ(KtoSchedulerCommandBuilder::tokenizeWindowsCommandLine("a\tb \"\" c"), QStringList({"a\tb", "c"}));

    struct Case {
        QString text;
        std::string item, type, log, project;
    };
    // The first row follows from the dropped empty token: the word after --run-flow is then
    // --batch, which becomes the item. In the second the backslash is an ordinary character, so it
    // stays in the name. The third shows that /s also names a script, that x.txt is passed over as
    // a project and that the first .kto token wins in either letter case. In the fourth
    // --script-id is not taken for a script option, so 7 is no item.
    const QList<Case> cases = {
        {"C:\\a.kto --run-flow \"\" --batch --exit-on-complete", "--batch", "flow", "<none>", "C:\\a.kto"},
        // The quote after b opens a quoted run again, which takes in the rest of the text.
        {"C:\\a.kto --run-flow \"a\\\"b\" --batch", "a\\b --batch", "flow", "<none>", "C:\\a.kto"},
        {"x.txt /s Load --log \"C:\\l.txt\" B.KTO c.kto", "Load", "script", "C:\\l.txt", "B.KTO"},
        {"--script-id 7 p.kto", "<none>", "<none>", "<none>", "p.kto"},
        {"   ", "<none>", "<none>", "<none>", "<none>"},
    };
    for (const Case &c : cases) {
        const ScheduledRunArguments parsed = KtoSchedulerCommandBuilder::parseArgumentString(c.text);
        EXPECT_EQ(text(parsed.itemName), c.item) << c.text.toStdString();
        EXPECT_EQ(parsed.itemType ? scheduleItemTypeName(*parsed.itemType).toStdString() : "<none>", c.type);
        EXPECT_EQ(text(parsed.logPath), c.log);
        EXPECT_EQ(text(parsed.projectPath), c.project);
    }
}

TEST(KtoScheduledTaskDefinition, DescriptionJsonAndItsReaders) {
    // dayOfMonth is set although the schedule is daily, to show that it is written whatever the
    // schedule type.
    KtoScheduledTaskDefinition daily{.taskName = "Nightly",
                                     .executable = "/opt/korvel",
                                     .projectPath = "C:\\Data\\Sales.kto",
                                     .itemType = KtoScheduleItemType::flow,
                                     .itemName = "Nightly",
                                     .scheduleType = KtoScheduleType::daily,
                                     .startDate = QDate(2025, 3, 7),
                                     .startTime = QTime(8, 0),
                                     .dayOfMonth = 1};
    // Compared as a whole string, so key order and the absence of blanks count too. The weekday
    // list and both repetition values are unset here, and their keys are left out rather than
    // written as empty or null.
    EXPECT_EQ(daily.toDescription().toStdString(),
              R"(KTO_SCHEDULER:v1|{"projectPath":"C:\\Data\\Sales.kto","itemType":"flow","itemName":"Nightly",)"
              R"("scheduleType":"daily","startAtLocal":"2025-03-07 08:00","dayOfMonth":1})");
    // Starts from a copy of the daily task, so the differences in the text come from the fields
    // changed below.
    KtoScheduledTaskDefinition weekly = daily;
    weekly.scheduleType = KtoScheduleType::weekly;
    weekly.daysOfWeek = {1, 5};
    weekly.itemName = "Zürich";
    weekly.repeatEveryMinutes = 90;
    weekly.repetitionDurationHours = 8;
    // The ü is stored as itself, not as an escape, and the optional keys take fixed places:
    // weekdays before dayOfMonth, repetition after it.
    EXPECT_TRUE(weekly.toDescription().contains(
        R"("itemName":"Zürich","scheduleType":"weekly","startAtLocal":"2025-03-07 08:00","daysOfWeek":[1,5],)"
        R"("dayOfMonth":1,"repeatEveryMinutes":90,"repetitionDurationHours":8})"));

    const auto meta = KtoScheduledTaskDefinition::parseDescription(weekly.toDescription());
    ASSERT_TRUE(meta);
    EXPECT_EQ(KtoScheduledTaskDefinition::scheduleTypeFromMeta(meta), KtoScheduleType::weekly);
    // A description counts only with the prefix and a JSON object behind it. The second text is
    // valid JSON but an array, and the third is an object without the prefix.
    for (const QString bad : {"KTO_SCHEDULER:v1|not json", "KTO_SCHEDULER:v1|[1,2]", "{\"a\":1}", ""})
        EXPECT_FALSE(KtoScheduledTaskDefinition::parseDescription(bad)) << bad.toStdString();
    EXPECT_FALSE(KtoScheduledTaskDefinition::parseDescription(std::nullopt));

    struct StartCase {
        QString json;
        std::string expected;
    };
    // startAtLocal is trimmed before it is read, and a blank one gives nothing. For startAt the
    // seconds matter: with them the local patterns match first and the offset is ignored, giving
    // 08:30. Without them the offset is applied, and 08:30 at +02:00 becomes 06:30.
    const QList<StartCase> starts = {
        {R"({"startAtLocal":" 2025-03-07 08:30 "})", "2025-03-07 08:30"},
        {R"({"startAt":"2025-03-07T08:30:00"})", "2025-03-07 08:30"},
        {R"({"startAt":"2025-03-07T08:30:00.123"})", "2025-03-07 08:30"},
        {R"({"startAt":"2025-03-07T08:30:00+02:00"})", "2025-03-07 08:30"}, // read by the local patterns
        {R"({"startAt":"2025-03-07T08:30+02:00"})", "2025-03-07 06:30"},
        {R"({"startAt":"tomorrow"})", "<none>"},
        {R"({"startAtLocal":"  "})", "<none>"},
    };
    for (const StartCase &c : starts) {
        const auto m = KtoScheduledTaskDefinition::parseDescription("KTO_SCHEDULER:v1|" + c.json);
        EXPECT_EQ(text(KtoScheduledTaskDefinition::startAtLocalFromMeta(m)), c.expected) << c.json.toStdString();
    }
    // Schedule type names are matched in their exact letter case, so "Daily" is not daily.
    EXPECT_FALSE(KtoScheduledTaskDefinition::scheduleTypeFromMeta(
        KtoScheduledTaskDefinition::parseDescription(R"(KTO_SCHEDULER:v1|{"scheduleType":"Daily"})")));
    // Item type names, unlike schedule types, are matched in any letter case; an unknown name
    // gives an unset result instead of a default.
    EXPECT_EQ(scheduleItemTypeFromJson(QString("SCRIPT")), KtoScheduleItemType::script);
    EXPECT_FALSE(scheduleItemTypeFromJson(QString("macro")));
}

// validate reports the first problem it meets, so rows with two mistakes fix the order of the
// checks. Each row edits a fresh copy of one valid definition, and the unedited copy in the first
// row proves that the base itself passes.
TEST(KtoScheduledTaskDefinition, ValidationOrder) {
    QTemporaryDir dir;
    const QString project = dir.filePath("p.kto");
    // Opening for writing creates the file, and the temporary closes it at the end of the
    // statement. An empty file is enough, as validation accepts it.
    QFile(project).open(QIODevice::WriteOnly);
    // A fixed noon keeps the one-time cases independent of the real clock. The base task starts at
    // 08:00 that day, already past, which is accepted for a daily schedule.
    const QDateTime now(QDate(2025, 3, 7), QTime(12, 0, 0));
    const KtoScheduledTaskDefinition good{.taskName = "T",
                                          .executable = "/opt/korvel",
                                          .projectPath = project,
                                          .itemName = "Flow",
                                          .scheduleType = KtoScheduleType::daily,
                                          .startDate = QDate(2025, 3, 7),
                                          .startTime = QTime(8, 0)};
    using Edit = std::function<void(KtoScheduledTaskDefinition &)>;
    // The path gone.KTO passes the extension check despite its capitals and fails later, on the
    // missing file. The last row matters because crontab reads one entry per line: a line break in
    // a name would begin a second entry with a command of its own.
    const QList<std::pair<Edit, std::string>> cases = {
        {[](auto &d) {}, "<none>"},
        {[](auto &d) {
             // Both the name and the project path are wrong here; the name is reported, so it is
             // checked first.
             d.taskName = " ";
             d.projectPath = "";
         },
         "Enter a task name."},
        {[](auto &d) { d.executable = ""; }, "KTO executable path is required."},
        {[](auto &d) { d.projectPath = " "; }, "Select a KTO project (.kto)."},
        {[](auto &d) { d.projectPath = "p.acl"; }, "Project path must be a .kto file."},
        {[&](auto &d) { d.projectPath = dir.filePath("gone.KTO"); },
         "Project file not found: " + dir.filePath("gone.KTO").toStdString()},
        {[](auto &d) {
             // A weekly schedule without days is wrong as well, but the missing item is reported
             // before the schedule is looked at.
             d.itemName = "";
             d.scheduleType = KtoScheduleType::weekly;
         },
         "Select a flow."},
        {[](auto &d) {
             // The same empty name as above, with the message now following the item type.
             d.itemName = "";
             d.itemType = KtoScheduleItemType::script;
         },
         "Select a script."},
        {[](auto &d) { d.scheduleType = KtoScheduleType::weekly; }, "Select at least one day of the week."},
        {[](auto &d) {
             d.scheduleType = KtoScheduleType::monthly;
             // One above the upper limit of 31. The row after this one leaves the day at its
             // default, which a monthly schedule refuses too.
             d.dayOfMonth = 32;
         },
         "Enter a valid day of the month (1\u201331)."},
        {[](auto &d) { d.scheduleType = KtoScheduleType::monthly; }, "Enter a valid day of the month (1\u201331)."},
        {[](auto &d) {
             d.scheduleType = KtoScheduleType::oneTime;
             // Thirty seconds before now still passes, whereas 11:58 in the next row, two minutes
             // before, is refused. A start picked for the current minute is therefore not rejected
             // because some seconds have gone by.
             d.startTime = QTime(11, 59, 30);
         },
         "<none>"},
        {[](auto &d) {
             d.scheduleType = KtoScheduleType::oneTime;
             d.startTime = QTime(11, 58);
         },
         "One-time schedule must be in the future."},
        {[](auto &d) { d.itemName = "Flow\n* * * * * rm -rf ~"; },
         "Names and paths of a scheduled run cannot contain line breaks."},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        KtoScheduledTaskDefinition d = good;
        cases[i].first(d);
        // The index identifies the row in a failure, since an edit is a lambda and cannot be
        // printed.
        EXPECT_EQ(text(d.validate(now)), cases[i].second) << "case " << i;
    }
}

TEST(KtoScheduledTaskInfo, NamesResultsAndListedRows) {
    struct NameCase {
        QString name, path;
        std::string shown;
    };
    // The "KTO - " prefix is added where it is absent and not doubled where the name has it
    // already, in the KTO folder as well as in the root.
    for (const NameCase &c : QList<NameCase>{{"Nightly", "\\KTO\\", "KTO - Nightly"},
                                             {"KTO - Nightly", "\\", "KTO - Nightly"},
                                             {"Other", "\\", "KTO - Other"}}) {
        KtoScheduledTaskInfo info;
        info.taskName = c.name;
        info.taskPath = c.path;
        EXPECT_EQ(info.displayName().toStdString(), c.shown);
    }
    KtoScheduledTaskInfo info;
    // A task without a result shows a dash, which keeps it apart from 0, the code for success.
    // Other codes are printed as signed decimals.
    EXPECT_EQ(info.lastRunResultLabel(), "\u2014");
    info.lastRunResult = 0;
    EXPECT_EQ(info.lastRunResultLabel(), "Success (0)");
    info.lastRunResult = -2147024894;
    EXPECT_EQ(info.lastRunResultLabel(), "Code -2147024894");

    // A legacy entry without description data takes its item and project from its arguments.
    SchedulerEntryRow legacy{.taskName = "KTO - Nightly",
                             .taskPath = "\\",
                             .enabled = true,
                             .arguments = "\"C:\\My Dir\\a.kto\" --run-script Load --batch",
                             .scheduleSummary = "At 8:00 AM every day",
                             .startBoundaryLocal = "2025-03-07 08:00",
                             .lastRunTime = "2025-03-08 08:00:05",
                             .lastRunResult = 0};
    // The start comes from the entry's start boundary. The summary text is not turned back into a
    // schedule type, so that stays unset although it says "every day", and the missing next run
    // time stays unset as well.
    const KtoScheduledTaskInfo mapped = KtoSchedulerService::mapRow(legacy);
    EXPECT_EQ(text(mapped.projectPath), "C:\\My Dir\\a.kto");
    EXPECT_EQ(mapped.itemType, KtoScheduleItemType::script);
    EXPECT_EQ(text(mapped.itemName), "Load");
    EXPECT_FALSE(mapped.scheduleType);
    EXPECT_EQ(text(mapped.startAtLocal), "2025-03-07 08:00");
    EXPECT_EQ(mapped.lastRunTime, QDateTime(QDate(2025, 3, 8), QTime(8, 0, 5)));
    EXPECT_FALSE(mapped.nextRunTime);
}

TEST(KtoSchedulerService, FailureMessages) {
    struct Case {
        int code;
        QString out, err;
        std::string expected;
    };
    // Error output comes before standard output, both trimmed and joined by a line break; with
    // neither, the message is built from the action and the exit code. A refusal is recognised in
    // any letter case and replaced by advice on crontab permissions.
    const QList<Case> cases = {
        {1, "", "", "Failed to save the scheduled task (exit code 1)."},
        {1, " out ", " err ", "err\nout"},
        {1, "", "ACCESS IS DENIED",
         "crontab denied permission to save the scheduled task. Ask your administrator to allow your user to use "
         "crontab (cron.allow and cron.deny)."},
        {1, "", "You (kto) are not allowed to use this program (crontab)",
         "crontab denied permission to save the scheduled task. Ask your administrator to allow your user to use "
         "crontab (cron.allow and cron.deny)."},
    };
    for (const Case &c : cases) {
        try {
            throwOnSchedulerFailure(c.code, c.out, c.err, "save the scheduled task");
            // Without this a call that returns normally would let the row pass unchecked.
            ADD_FAILURE() << "no failure for " << c.expected;
        } catch (const KtoSchedulerException &e) {
            EXPECT_EQ(e.message().toStdString(), c.expected);
        }
    }
    // The exit code alone decides: with 0, text on the error output is no failure.
    EXPECT_NO_THROW(throwOnSchedulerFailure(0, "", "a warning", "list scheduled tasks"));
}

TEST(SchedulerLocalTime, ParsingAndDisplay) {
    // Seconds, fractions, a closing Z and trailing text are dropped without any conversion, so
    // 08:30:00.250Z stays 08:30. A day-first date is refused rather than guessed at.
    const QList<std::pair<QString, std::string>> cases = {
        {"2025-03-07 08:30", "2025-03-07 08:30"},
        {" 2025-03-07 08:30:59 ", "2025-03-07 08:30"},
        {"2025-03-07T08:30:00", "2025-03-07 08:30"},
        {"2025-03-07T08:30:00.250Z", "2025-03-07 08:30"},
        {"2025-03-07 08:30 trailing", "2025-03-07 08:30"},
        {"07/03/2025 08:30", "<none>"},
        {"", "<none>"},
    };
    for (const auto &[input, expected] : cases) {
        const auto parsed = SchedulerLocalTime::parseStartAt(input);
        EXPECT_EQ(parsed ? SchedulerLocalTime::formatStartAt(parsed->first, parsed->second).toStdString() : "<none>",
                  expected)
            << input.toStdString();
    }
    // The display functions follow the default locale, so it is set before the expected texts are
    // compared.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(text(SchedulerLocalTime::formatStoredForDisplay(QString("2025-03-07 18:05"))), "Mar 7, 2025 6:05 PM");
    EXPECT_EQ(SchedulerLocalTime::formatPcTimestamp(std::nullopt), "\u2014");
    // A run's time is shown to the second, in the locale's own form.
    const auto lastRun = SchedulerLocalTime::parsePcTimestamp(QString("2025-03-08 18:00:05"));
    EXPECT_EQ(SchedulerLocalTime::formatPcTimestamp(lastRun), "Mar 8, 2025 6:00:05 PM");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The locale supplies the month name and the 24-hour time, but the order month, day, year
    // stays the same.
    EXPECT_EQ(SchedulerLocalTime::formatPcTimestamp(lastRun), "März 8, 2025 18:00:05");
    // The default locale outlives this test. The checks above are EXPECTs, which carry on after a
    // mismatch, so this line is still reached.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}
