/*
 * Keeps each scheduled run as a block of lines in the user's crontab: a begin marker, an entry
 * line with the payload as JSON, the cron lines and an end marker. Saving and deleting read the
 * whole table, change the lines of one block in memory and install the whole text again; lines
 * that belong to no block pass through, except leftover entry lines. The cron lines are shell
 * commands that check the date, start the program and write its end time and exit code to a state
 * file. Listing rebuilds its rows from the payloads and adds what the state file and the log tell
 * of the latest run. The schedule is worked out from one list of starts per trigger day, which the
 * cron lines, the removal of one-time blocks and the next run time share.
 */
#include "scheduler/crontab_scheduler_backend.h"

#include "platform/user_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryFile>
#include <algorithm>

namespace kto {

namespace {

// These texts are the stored format: blocks already in a crontab are found again by them, so a
// changed marker would leave those blocks unrecognised. Cron skips all three as comments. The
// closing space separates the marker from the id that follows.
const QString kBegin = QStringLiteral("# KTO-BEGIN ");
const QString kEntry = QStringLiteral("# KTO-ENTRY ");
const QString kEnd = QStringLiteral("# KTO-END ");
// Put before a cron line to turn it into a comment, so a disabled entry never fires while its
// block and payload stay listed.
const QString kDisabled = QStringLiteral("#KTO-OFF ");

// An exit code of -1 stands for a program that did not start, did not answer in time or crashed;
// in the first two cases err holds a message made here instead of the program's own output.
struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Blocks the calling thread until the program ends: up to 10 seconds for the start, 30 for the run
// and 2 more after a kill.
ProcessResult runProgram(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {-1, {}, program + QStringLiteral(" could not be started: ") + process.errorString()};
    // Closes the program's standard input, so a program that reads it sees the end of input
    // instead of waiting until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(2000);
        return {-1, {}, program + QStringLiteral(" did not answer in time.")};
    }
    // After a crash QProcess has no meaningful exit code, so -1 is given and a crash cannot pass
    // for success.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// One application block found in the crontab: lines [first, last] and the entry they hold.
struct Block {
    // Both are indexes into the list that was searched and include the marker lines. They hold
    // only until that list is changed.
    qsizetype first = 0;
    qsizetype last = 0;
    SchedulerEntryPayload payload;
};

// The payload of an entry line: "# KTO-ENTRY <id> {json}", or "# KTO-ENTRY {json}" as older entries
// were written. The id lets a finished one-time run find and remove every line of its block.
QString entryPayloadText(const QString &line) {
    const QString rest = line.mid(kEntry.size());
    // Section 1 runs from the first space to the end of the line, so spaces inside the JSON are
    // kept. The id is hexadecimal and cannot begin with a brace, which is what tells the two forms
    // apart.
    return rest.startsWith(QLatin1Char('{')) ? rest : rest.section(QLatin1Char(' '), 1);
}

// Reads the lines once from top to bottom. A block counts only when its end marker carries the id
// of its begin marker, no other begin marker stands between them and an entry line inside parses.
// Whatever fails one of these tests is not returned, so saving and deleting do not replace it.
QList<Block> findBlocks(const QStringList &lines) {
    QList<Block> blocks;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).startsWith(kBegin))
            continue;
        // Only the first word after the marker is the id; the task path and name behind it are
        // there for people who read the crontab.
        const QString id = lines.at(i).mid(kBegin.size()).section(QLatin1Char(' '), 0, 0);
        const QString end = kEnd + id;
        qsizetype j = i + 1;
        while (j < lines.size() && lines.at(j) != end && !lines.at(j).startsWith(kBegin))
            ++j;
        if (j >= lines.size() || lines.at(j) != end)
            continue; // an unfinished block is left alone as the user's own lines
        std::optional<SchedulerEntryPayload> payload;
        // The first entry line that parses wins, and later ones in the same block are ignored.
        for (qsizetype k = i + 1; k < j && !payload; ++k)
            if (lines.at(k).startsWith(kEntry))
                payload = SchedulerEntryPayload::fromJsonText(entryPayloadText(lines.at(k)));
        if (payload)
            blocks << Block{i, j, *payload};
        // Goes on behind the end marker. After an unfinished block the search resumes at the very
        // next line instead, so a begin marker that cut it short is still examined.
        i = j;
    }
    return blocks;
}

// Entry lines outside any block: what finished one-time runs of earlier versions left behind. They are
// the application's own (a payload under its marker), so a rewrite of the crontab drops them.
void dropOrphanEntryLines(QStringList &lines) {
    QSet<qsizetype> inBlocks;
    for (const Block &block : findBlocks(lines))
        for (qsizetype i = block.first; i <= block.last; ++i)
            inBlocks.insert(i);
    // Runs backwards because each removal moves the lines after it; the indexes still to be
    // visited then stay in step with those gathered in inBlocks.
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (!inBlocks.contains(i) && lines.at(i).startsWith(kEntry) &&
            SchedulerEntryPayload::fromJsonText(entryPayloadText(lines.at(i))))
            lines.removeAt(i);
}

// Compares the name and path in the payload, not the id in the marker. The first match is
// returned, with indexes valid for the list the blocks came from.
std::optional<Block> blockOf(const QList<Block> &blocks, const QString &name, const QString &path) {
    for (const Block &block : blocks)
        if (block.payload.taskName == name && block.payload.taskPath == path)
            return block;
    return std::nullopt;
}

// A text that ends in a line break yields an empty last piece, which is dropped: "a\nb\n" gives
// two lines and an empty text gives none. The writers add the final line break again, so repeated
// saves do not pile up empty lines.
QStringList splitLines(const QString &text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The repetition interval in minutes, or 0 for no repetition. Minutes take precedence when both
// fields are set; hours alone are converted, so 2 hours give 120.
int intervalMinutes(const SchedulerEntryPayload &payload) {
    if (payload.repeatEveryMinutes && *payload.repeatEveryMinutes > 0)
        return *payload.repeatEveryMinutes;
    if (payload.repeatEveryHours && *payload.repeatEveryHours > 0)
        return *payload.repeatEveryHours * 60;
    return 0;
}

// The starts of one trigger day as (days after the trigger day, minute of that day). A repetition runs
// for its duration, or for one day when it has none; cron cannot follow an endless one across days.
QList<std::pair<int, int>> startsOfTriggerDay(const SchedulerEntryPayload &payload, const QTime &start) {
    // Example: a start at 22:00 repeated every 90 minutes for 6 hours has the offsets 0, 90, 180
    // and 270, since 360 is no longer below the duration. That gives (0, 1320), (0, 1410), (1, 60)
    // and (1, 150), which is 22:00 and 23:30 on the trigger day and 01:00 and 02:30 on the next.
    const int first = start.hour() * 60 + start.minute();
    const int interval = intervalMinutes(payload);
    const bool repeats = interval > 0 && payload.scheduleType != KtoScheduleType::monthly;
    // The cap of one day keeps the day shift at 0 or 1 and lets the starts of one trigger day end
    // before the first start of the next; nextRun relies on that order.
    int duration = 24 * 60;
    if (payload.repetitionDurationHours && *payload.repetitionDurationHours > 0)
        duration = std::min(duration, *payload.repetitionDurationHours * 60);
    QList<std::pair<int, int>> starts;
    // The first start is added in every case, so callers may take the last element without
    // checking for an empty list.
    for (int offset = 0; offset == 0 || (repeats && offset < duration); offset += repeats ? interval : 1) {
        const int at = first + offset;
        starts.append({at / (24 * 60), at % (24 * 60)});
        if (!repeats)
            break;
    }
    return starts;
}

// The fixed width of twelve digits makes the order of the numbers the order of the times, so the
// shell can compare stamps with its integer tests: 2025-03-01 22:00 becomes 202503012200.
QString stamp(const QDateTime &at) { return at.toString(QStringLiteral("yyyyMMddHHmm")); }

// Gives a cron list in rising order without duplicates; 7, 1 and 1 give "1,7".
QString joinNumbers(QList<int> numbers) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList texts;
    for (int n : numbers)
        texts << QString::number(n);
    return texts.join(QLatin1Char(','));
}

// The schedule fields of the cron lines: one line per day shift and minute, the hours joined.
QStringList scheduleFields(const SchedulerEntryPayload &payload, const QDate &startDate, const QTime &startTime) {
    if (payload.scheduleType == KtoScheduleType::atStartup)
        return {QStringLiteral("@reboot")};
    // Cron combines every listed minute with every listed hour, so 22:00 and 23:30 cannot share a
    // line: "0,30 22,23" would also fire at 22:30 and 23:00. One line per minute avoids this.
    // Starts after midnight need lines of their own because their day fields differ.
    QMap<std::pair<int, int>, QList<int>> hoursByShiftAndMinute;
    for (const auto &[shift, minuteOfDay] : startsOfTriggerDay(payload, startTime))
        hoursByShiftAndMinute[{shift, minuteOfDay % 60}] << minuteOfDay / 60;
    QStringList fields;
    for (auto it = hoursByShiftAndMinute.cbegin(); it != hoursByShiftAndMinute.cend(); ++it) {
        const int shift = it.key().first;
        const QString timeFields = QString::number(it.key().second) + QLatin1Char(' ') + joinNumbers(it.value());
        QString dayFields;
        switch (payload.scheduleType) {
        case KtoScheduleType::weekly: {
            // The shift moves the weekday along with starts after midnight: a Sunday trigger gives
            // 7 % 7 = 0, and its starts past midnight give 8 % 7 = 1, Monday.
            QList<int> days;
            for (int day : payload.daysOfWeek)
                days << (day + shift) % 7; // 1 Monday ... 7 Sunday; cron counts 0 Sunday ... 6 Saturday
            dayFields = QStringLiteral("* * ") + joinNumbers(days);
            break;
        }
        case KtoScheduleType::monthly:
            dayFields = QString::number(payload.dayOfMonth.value_or(1)) + QStringLiteral(" * *");
            break;
        case KtoScheduleType::oneTime: {
            // Adding the shift to the date carries over month ends: a start on 31 January that
            // repeats past midnight gets "1 2 *" for the second day. Cron has no year field, so
            // the date checks in blockLines keep the line from running again a year later.
            const QDate day = startDate.addDays(shift);
            dayFields =
                QString::number(day.day()) + QLatin1Char(' ') + QString::number(day.month()) + QStringLiteral(" *");
            break;
        }
        // A daily run needs no shift in its day fields, since every day matches anyway.
        default: dayFields = QStringLiteral("* * *");
        }
        fields << timeFields + QLatin1Char(' ') + dayFields;
    }
    return fields;
}

// Whether a trigger fires on `day` (the start date and later only).
bool triggersOn(const SchedulerEntryPayload &payload, const QDate &day, const QDate &startDate) {
    if (day < startDate)
        return false;
    switch (payload.scheduleType) {
    case KtoScheduleType::oneTime: return day == startDate;
    case KtoScheduleType::daily: return true;
    case KtoScheduleType::weekly: return payload.daysOfWeek.contains(day.dayOfWeek());
    case KtoScheduleType::monthly: return day.day() == payload.dayOfMonth.value_or(1);
    default: return false;
    }
}

// Why the run whose output the log holds failed: its first error entries, one after the other, without the time
// stamp and the "ERROR: " every failure line of a batch run begins with, and with the lines of a message that
// runs over several (they have no stamp of their own). Empty when the log says nothing of it.
QString failureReason(const QString &logPath) {
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString error = QStringLiteral("ERROR: ");
    // Filled from the first error entry on; while it is empty, all other lines are passed over. A
    // stamped line without the error prefix ends the search, so later errors are not reported.
    QStringList reason;
    // A flow's failure names its task in one entry and gives the engine's message in the next.
    for (const QString &line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
        const bool stamped = line.startsWith(QLatin1Char('['));
        // Cuts at the first "] " only, so the same characters later in a message stay in it.
        const QString text = stamped ? line.section(QStringLiteral("] "), 1) : line;
        if (stamped && text.startsWith(error))
            reason << text.mid(error.size());
        else if (!reason.isEmpty() && stamped)
            break;
        else if (!reason.isEmpty())
            reason << text;
    }
    return reason.join(QLatin1Char('\n')).trimmed();
}

// Indexed by day - 1, because payload days count from 1 for Monday to 7 for Sunday.
const char *const kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

} // namespace

CrontabSchedulerBackend::CrontabSchedulerBackend() : CrontabSchedulerBackend(Options{}) {}

// Only folders left empty get a default under the application's support folder, so a caller can
// direct the state and log files elsewhere.
CrontabSchedulerBackend::CrontabSchedulerBackend(Options options) : options_(std::move(options)) {
    if (options_.stateFolder.isEmpty())
        options_.stateFolder = QDir(UserFolders::appSupport()).filePath(QStringLiteral("scheduler"));
    if (options_.logFolder.isEmpty())
        options_.logFolder = QDir(UserFolders::appSupport()).filePath(QStringLiteral("logs"));
}

// The first 16 hexadecimal digits of the hash name the block, the state file and the log. The same
// path and name always give the same id, so saving an entry again reuses its files. The listing
// computes the id anew from the payload, so a different formula would lose the state and logs of
// entries already saved. Hexadecimal digits also need no quoting in the shell line.
QString CrontabSchedulerBackend::entryId(const QString &taskName, const QString &taskPath) {
    const QByteArray key = (taskPath + QLatin1Char('|') + taskName).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

QString CrontabSchedulerBackend::shellWord(const QString &argument) {
    // Single quotes keep everything literal for /bin/sh except the quote itself; "%" and "\" are also
    // spliced in through printf so that cron's own rewriting of "%" and "\%" never touches the text.
    QString word;
    // Collects plain characters until a special one comes or the text ends; flush then writes them
    // as one quoted piece. Adjacent pieces form a single shell word: it's becomes 'it'"'"'s', and
    // 5% becomes '5'"$(printf '\045')". The double quotes around the substitution keep the shell
    // from splitting its result.
    QString run;
    auto flush = [&] {
        if (!run.isEmpty())
            word += QLatin1Char('\'') + run + QLatin1Char('\'');
        run.clear();
    };
    for (const QChar ch : argument) {
        if (ch == QLatin1Char('\'')) {
            flush();
            word += QStringLiteral("\"'\"");
        } else if (ch == QLatin1Char('%')) {
            flush();
            word += QStringLiteral("\"$(printf '\\045')\"");
        } else if (ch == QLatin1Char('\\')) {
            flush();
            word += QStringLiteral("\"$(printf '\\134')\"");
        } else {
            run += ch;
        }
    }
    flush();
    // An empty argument has to appear as a pair of quotes, or it would vanish and the arguments
    // after it would move up.
    return word.isEmpty() ? QStringLiteral("''") : word;
}

QStringList CrontabSchedulerBackend::blockLines(const SchedulerEntryPayload &payload, const QString &crontabProgram,
                                                const QString &stateFile, const QString &logFile) {
    // Builds the block without touching the crontab or any file; saveEntry puts the lines in
    // place.
    const QString id = entryId(payload.taskName, payload.taskPath);
    const auto start = SchedulerLocalTime::parseStartAt(payload.startAtLocal);
    // A start that cannot be parsed falls back to today at 08:00, the time summary shows as well.
    const QDate startDate = start ? start->first : QDate::currentDate();
    const QTime startTime = start ? start->second : QTime(8, 0);

    // The program and each argument are quoted one by one from the native list; the single
    // arguments text of the payload serves the listing only.
    QStringList command{shellWord(payload.executable)};
    for (const QString &argument : payload.nativeArguments)
        command << shellWord(argument);
    command << QStringLiteral("--log") << shellWord(logFile);
    // The log holds the latest run alone, so it never grows with the runs and the listing reads that run.
    const QString freshLog = QStringLiteral(": > ") + shellWord(logFile) + QStringLiteral("; ");
    // The minute now as yyyyMMddHHmm, read without a "%" in the line.
    const QString now = QStringLiteral("now=$(date -Iminutes | cut -c1-16 | tr -d T:-); ");
    // Cron fields cannot express a start date, so the command checks it. In the 22:00 example the
    // daily line for 01:00 also fires in the night before the first trigger; its minute lies below
    // the start stamp and it exits.
    QString guard;
    if (payload.scheduleType != KtoScheduleType::atStartup)
        guard = QStringLiteral("test \"$now\" -ge ") + stamp(QDateTime(startDate, startTime)) +
                QStringLiteral(" || exit 0; ");
    const QString record = QStringLiteral("; s=$?; echo \"$(date -Iseconds) $s\" > ") + shellWord(stateFile);
    QString removeWhenDone;
    if (payload.scheduleType == KtoScheduleType::oneTime) {
        const auto starts = startsOfTriggerDay(payload, startTime);
        // The last start, not the first, decides when a one-time entry is done: 22:00 on 1 March
        // 2025 with (1, 150) as its last start gives 202503020230. The variable now was read when
        // the command began, so an earlier repetition that is still running at that minute does
        // not remove the block.
        const auto [shift, minute] = starts.last();
        const QDateTime last(startDate.addDays(shift), QTime(minute / 60, minute % 60));
        guard += QStringLiteral("test \"$now\" -le ") + stamp(last) + QStringLiteral(" || exit 0; ");
        // Every line of the block holds the id, so the whole block goes, and the run's state with it.
        removeWhenDone = QStringLiteral("; test \"$now\" -ge ") + stamp(last) + QStringLiteral(" && ") +
                         shellWord(crontabProgram) + QStringLiteral(" -l | grep -vF ") + id + QStringLiteral(" | ") +
                         shellWord(crontabProgram) + QStringLiteral(" - && rm -f ") + shellWord(stateFile);
    }
    // The order matters. The date checks come before the log is emptied, so a skipped start leaves
    // the log and state of the latest run alone. The exit code must be taken directly after the
    // program, before another command replaces it. The closing shell comment puts the id on every
    // cron line, by which the removal through grep finds it.
    const QString commandText = now + guard + freshLog + command.join(QLatin1Char(' ')) + record + removeWhenDone +
                                QStringLiteral(" # KTO ") + id;

    QStringList lines{kBegin + id + QLatin1Char(' ') + payload.taskPath + payload.taskName,
                      kEntry + id + QLatin1Char(' ') + payload.toJsonText()};
    for (const QString &fields : scheduleFields(payload, startDate, startTime))
        lines << (payload.enabled ? QString() : kDisabled) + fields + QLatin1Char(' ') + commandText;
    lines << kEnd + id;
    return lines;
}

std::optional<QDateTime> CrontabSchedulerBackend::nextRun(const SchedulerEntryPayload &payload, const QDateTime &now) {
    if (!payload.enabled || payload.scheduleType == KtoScheduleType::atStartup ||
        payload.scheduleType == KtoScheduleType::atLogon)
        return std::nullopt;
    const auto start = SchedulerLocalTime::parseStartAt(payload.startAtLocal);
    if (!start)
        return std::nullopt;
    // Uses the same starts as the cron lines, so the time shown and the time cron fires come from
    // one calculation.
    const auto starts = startsOfTriggerDay(payload, start->second);
    // Yesterday's trigger can still have starts today, so the search begins that many days back.
    // With the 22:00 example and a current time of 00:30, the trigger of the day before yields
    // 01:00.
    const int maxShift = starts.last().first;
    // A year and a few days covers every monthly day that exists at all.
    for (int d = -maxShift; d <= 370; ++d) {
        const QDate triggerDay = now.date().addDays(d);
        if (!triggersOn(payload, triggerDay, start->first))
            continue;
        // Days and starts are both visited in rising order, so the first start later than now is
        // the earliest one.
        for (const auto &[shift, minute] : starts) {
            const QDateTime at(triggerDay.addDays(shift), QTime(minute / 60, minute % 60));
            if (at > now)
                return at;
        }
    }
    return std::nullopt;
}

QString CrontabSchedulerBackend::summary(const SchedulerEntryPayload &payload) {
    const auto start = SchedulerLocalTime::parseStartAt(payload.startAtLocal);
    const QString time = start ? start->second.toString(QStringLiteral("HH:mm")) : QStringLiteral("08:00");
    QString text;
    switch (payload.scheduleType) {
    case KtoScheduleType::oneTime:
        text = QStringLiteral("At ") + time + QStringLiteral(" on ") +
               (start ? start->first.toString(QStringLiteral("yyyy-MM-dd")) : QString());
        break;
    case KtoScheduleType::daily: text = QStringLiteral("At ") + time + QStringLiteral(" every day"); break;
    case KtoScheduleType::weekly: {
        QStringList days;
        for (int day : payload.daysOfWeek)
            if (day >= 1 && day <= 7)
                days << QString::fromLatin1(kWeekdays[day - 1]);
        text = QStringLiteral("At ") + time + QStringLiteral(" every ") + days.join(QStringLiteral(", "));
        break;
    }
    case KtoScheduleType::monthly:
        text = QStringLiteral("At ") + time + QStringLiteral(" on day ") +
               QString::number(payload.dayOfMonth.value_or(1)) + QStringLiteral(" of every month");
        break;
    case KtoScheduleType::atStartup: text = QStringLiteral("At system startup"); break;
    case KtoScheduleType::atLogon: text = QStringLiteral("At log on"); break;
    }
    const int interval = intervalMinutes(payload);
    // Monthly and startup runs are left out because their cron lines do not repeat, even if the
    // payload holds an interval.
    if (interval > 0 && payload.scheduleType != KtoScheduleType::monthly &&
        payload.scheduleType != KtoScheduleType::atStartup) {
        text += QStringLiteral(", repeating every ") + QString::number(interval) + QStringLiteral(" minutes");
        text +=
            payload.repetitionDurationHours && *payload.repetitionDurationHours > 0
                ? QStringLiteral(" for ") + QString::number(*payload.repetitionDurationHours) + QStringLiteral(" hours")
                : QStringLiteral(" for the day");
    }
    return text;
}

QString CrontabSchedulerBackend::stateFile(const QString &id) const {
    return QDir(options_.stateFolder).filePath(id + QStringLiteral(".state"));
}

QString CrontabSchedulerBackend::logFile(const QString &id) const {
    return QDir(options_.logFolder).filePath(QStringLiteral("scheduled_") + id + QStringLiteral(".log"));
}

// The action is worded to follow "Failed to" in error messages.
QString CrontabSchedulerBackend::readCrontab(const QString &action) const {
    const ProcessResult result = runProgram(options_.crontabProgram, {QStringLiteral("-l")});
    // A user without a crontab has no entries.
    if (result.exitCode != 0 && result.err.contains(QLatin1String("no crontab for")))
        return {};
    // Other failures must not count as an empty table: a save would then install its own block
    // alone and the user's other lines would be lost.
    throwOnSchedulerFailure(result.exitCode, result.out, result.err, action);
    return result.out;
}

void CrontabSchedulerBackend::writeCrontab(const QString &text, const QString &action) const {
    QTemporaryFile file(QDir(UserFolders::privateTemp()).filePath(QStringLiteral("crontab-XXXXXX")));
    if (!file.open())
        throw KtoSchedulerException(QStringLiteral("Failed to ") + action + QStringLiteral(": ") + file.errorString());
    // Uses the local encoding, as runProgram does when it decodes the listing, so reading and
    // writing agree.
    file.write(text.toLocal8Bit());
    // The crontab program opens the file by name while it is still open here, so the buffered text
    // has to reach it first. The file is deleted when the object goes out of scope.
    file.flush();
    // crontab checks the whole table and installs it in one step; on refusal the old table stays.
    const ProcessResult result = runProgram(options_.crontabProgram, {file.fileName()});
    throwOnSchedulerFailure(result.exitCode, result.out, result.err, action);
}

QList<SchedulerEntryRow> CrontabSchedulerBackend::listEntries() {
    const QString action = QStringLiteral("list scheduled tasks");
    const QDateTime now = QDateTime::currentDateTime();
    QList<SchedulerEntryRow> rows;
    for (const Block &block : findBlocks(splitLines(readCrontab(action)))) {
        const SchedulerEntryPayload &p = block.payload;
        SchedulerEntryRow row;
        row.taskName = p.taskName;
        row.taskPath = p.taskPath;
        row.enabled = p.enabled;
        row.executable = p.executable;
        row.arguments = p.arguments;
        row.description = p.description;
        row.scheduleSummary = summary(p);
        row.startBoundaryLocal = p.startAtLocal;
        if (const auto next = nextRun(p, now))
            row.nextRunTime = next->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString id = entryId(p.taskName, p.taskPath);
        // The state file holds one line such as "2025-03-02T02:30:05+01:00 0". Without the file,
        // or when either part does not parse, the row keeps its defaults for the last run.
        QFile state(stateFile(id));
        if (state.open(QIODevice::ReadOnly)) {
            const QStringList parts = QString::fromUtf8(state.readAll()).trimmed().split(QLatin1Char(' '));
            const QDateTime ended = QDateTime::fromString(parts.value(0), Qt::ISODate).toLocalTime();
            bool ok = false;
            const int code = parts.value(1).toInt(&ok);
            if (ended.isValid() && ok) {
                row.lastRunTime = ended.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                row.lastRunResult = code;
                // The log is read only after a failure, since a run that ended with 0 has no
                // reason to show.
                if (code != 0)
                    row.lastRunReason = failureReason(logFile(id));
            }
        }
        rows << row;
    }
    return rows;
}

void CrontabSchedulerBackend::saveEntry(const SchedulerEntryPayload &payload) {
    const QString action = QStringLiteral("save the scheduled task");
    // Cron has no logon trigger; scheduleFields would fall through to its default and write a line
    // that runs daily.
    if (payload.scheduleType == KtoScheduleType::atLogon)
        throw KtoSchedulerException(QStringLiteral("Runs at user logon cannot be scheduled on this system."));
    // The block is read line by line, so a line break inside a value would split an entry or a
    // command in two.
    for (const QString &field : {payload.taskName, payload.executable, payload.arguments, payload.description})
        if (field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r')))
            throw KtoSchedulerException(
                QStringLiteral("Names and paths of a scheduled run cannot contain line breaks."));
    const QString id = entryId(payload.taskName, payload.taskPath);
    // The shell redirections in the cron line create files but not folders, so both folders must
    // exist before the first run.
    QDir().mkpath(options_.stateFolder);
    QDir().mkpath(options_.logFolder);
    QFile::remove(stateFile(id)); // a new entry has not run yet
    QFile::remove(logFile(id));

    QStringList lines = splitLines(readCrontab(action));
    // Comes before the search for the old block, because removing lines shifts the indexes a block
    // holds.
    dropOrphanEntryLines(lines);
    const QStringList block = blockLines(payload, options_.crontabProgram, stateFile(id), logFile(id));
    if (const auto old = blockOf(findBlocks(lines), payload.taskName, payload.taskPath)) {
        // The new block takes the place of the old one, so the order of the user's own lines
        // around it stays. The two may differ in length, since the number of cron lines depends on
        // the schedule.
        lines.remove(old->first, old->last - old->first + 1);
        for (qsizetype i = 0; i < block.size(); ++i)
            lines.insert(old->first + i, block.at(i));
    } else {
        lines << block;
    }
    // The final line break is required: crontab refuses a table whose last line has none.
    writeCrontab(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), action);
}

void CrontabSchedulerBackend::deleteEntry(const QString &taskName, const QString &taskPath) {
    const QString action = QStringLiteral("delete the scheduled task");
    QStringList lines = splitLines(readCrontab(action));
    dropOrphanEntryLines(lines);
    const auto old = blockOf(findBlocks(lines), taskName, taskPath);
    if (!old)
        throw KtoSchedulerException(QStringLiteral("No scheduled task named \"") + taskName +
                                    QStringLiteral("\" was found in ") + taskPath + QLatin1Char('.'));
    lines.remove(old->first, old->last - old->first + 1);
    // When no lines remain, an empty text is installed instead of a single blank line.
    writeCrontab(lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), action);
    // The files go only after the new table is installed; if that step throws, the entry still
    // exists and keeps its last result.
    const QString id = entryId(taskName, taskPath);
    QFile::remove(stateFile(id));
    QFile::remove(logFile(id));
}

} // namespace kto
