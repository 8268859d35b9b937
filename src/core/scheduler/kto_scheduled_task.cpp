#include "scheduler/kto_scheduled_task.h"

#include <QRegularExpression>

#include "text/json.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace kto {

namespace {

struct ScheduleTypeRow {
    KtoScheduleType type;
    const char *name;
    const char *label;
};

constexpr ScheduleTypeRow kScheduleTypes[] = {
    {KtoScheduleType::oneTime, "oneTime", "One time"},
    {KtoScheduleType::daily, "daily", "Daily"},
    {KtoScheduleType::weekly, "weekly", "Weekly"},
    {KtoScheduleType::monthly, "monthly", "Monthly"},
    {KtoScheduleType::atStartup, "atStartup", "On system startup"},
    {KtoScheduleType::atLogon, "atLogon", "On user logon"},
};

const ScheduleTypeRow &rowOf(KtoScheduleType type) {
    for (const auto &row : kScheduleTypes)
        if (row.type == type)
            return row;
    return kScheduleTypes[1];
}

bool blank(const QString &text) { return text.trimmed().isEmpty(); }

} // namespace

QString scheduleTypeName(KtoScheduleType type) { return QString::fromLatin1(rowOf(type).name); }
QString scheduleTypeLabel(KtoScheduleType type) { return QString::fromLatin1(rowOf(type).label); }

std::optional<KtoScheduleType> scheduleTypeFromName(const QString &name) {
    for (const auto &row : kScheduleTypes)
        if (name == QLatin1String(row.name))
            return row.type;
    return std::nullopt;
}

QString scheduleItemTypeName(KtoScheduleItemType type) {
    return type == KtoScheduleItemType::script ? QStringLiteral("script") : QStringLiteral("flow");
}

QString scheduleItemTypeLabel(KtoScheduleItemType type) {
    return type == KtoScheduleItemType::script ? QStringLiteral("Script") : QStringLiteral("Flow");
}

std::optional<KtoScheduleItemType> scheduleItemTypeFromJson(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString lower = text->toLower();
    if (lower == QLatin1String("flow"))
        return KtoScheduleItemType::flow;
    if (lower == QLatin1String("script"))
        return KtoScheduleItemType::script;
    return std::nullopt;
}

// ---- SchedulerLocalTime ----

std::optional<std::pair<QDate, QTime>> SchedulerLocalTime::parseStartAt(const std::optional<QString> &text) {
    if (!text || blank(*text))
        return std::nullopt;
    const QString trimmed = text->trimmed();
    // Each pattern reads the text from its beginning; whatever follows the pattern is ignored.
    static const struct {
        const char *pattern;
        int length;
    } patterns[] = {{"yyyy-MM-dd HH:mm", 16},
                    {"yyyy-MM-dd HH:mm:ss", 19},
                    {"yyyy-MM-ddTHH:mm:ss", 19},
                    {"yyyy-MM-ddTHH:mm:ss.zzz", 23}};
    for (const auto &p : patterns) {
        if (trimmed.size() < p.length)
            continue;
        const QDateTime read = QDateTime::fromString(trimmed.left(p.length), QString::fromLatin1(p.pattern));
        if (read.isValid())
            return std::make_pair(read.date(), QTime(read.time().hour(), read.time().minute()));
    }
    return std::nullopt;
}

std::optional<QDateTime> SchedulerLocalTime::parsePcTimestamp(const std::optional<QString> &text) {
    // A run's time keeps its seconds; a start time has none.
    if (text) {
        const QDateTime exact = QDateTime::fromString(text->trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (exact.isValid())
            return exact;
    }
    const auto parsed = parseStartAt(text);
    if (!parsed)
        return std::nullopt;
    return QDateTime(parsed->first, parsed->second);
}

QString SchedulerLocalTime::formatStartAt(const QDate &date, const QTime &time) {
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm"));
}

QString SchedulerLocalTime::formatForDisplay(const QDate &date, const QTime &time) {
    const QLocale locale;
    return locale.toString(date, QStringLiteral("MMM d, yyyy")) + QLatin1Char(' ') +
           locale.toString(time, QLocale::ShortFormat);
}

std::optional<QString> SchedulerLocalTime::formatStoredForDisplay(const std::optional<QString> &text) {
    const auto parsed = parseStartAt(text);
    if (!parsed)
        return std::nullopt;
    return formatForDisplay(parsed->first, parsed->second);
}

QString SchedulerLocalTime::formatPcTimestamp(const std::optional<QDateTime> &value) {
    if (!value)
        return QStringLiteral("\u2014");
    // The locale's short time with its seconds: two runs a minute apart or less are told apart.
    const QLocale locale;
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    if (!pattern.contains(QLatin1Char('s'))) {
        const qsizetype minutes = pattern.lastIndexOf(QLatin1Char('m'));
        if (minutes >= 0)
            pattern.insert(minutes + 1, QStringLiteral(":ss"));
    }
    return locale.toString(value->date(), QStringLiteral("MMM d, yyyy")) + QLatin1Char(' ') +
           locale.toString(value->time(), pattern);
}

// ---- KtoScheduledTaskDefinition ----

std::optional<QString> KtoScheduledTaskDefinition::validate(const QDateTime &now) const {
    if (blank(taskName))
        return QStringLiteral("Enter a task name.");
    if (blank(executable))
        return QStringLiteral("KTO executable path is required.");
    if (blank(projectPath))
        return QStringLiteral("Select a KTO project (.kto).");
    if (!projectPath.toLower().endsWith(QLatin1String(".kto")))
        return QStringLiteral("Project path must be a .kto file.");
    if (!QFileInfo::exists(projectPath))
        return QStringLiteral("Project file not found: ") + projectPath;
    if (blank(itemName))
        return QStringLiteral("Select a ") + scheduleItemTypeLabel(itemType).toLower() + QLatin1Char('.');
    if (scheduleType == KtoScheduleType::weekly && daysOfWeek.isEmpty())
        return QStringLiteral("Select at least one day of the week.");
    if (scheduleType == KtoScheduleType::monthly && (!dayOfMonth || *dayOfMonth < 1 || *dayOfMonth > 31))
        return QStringLiteral("Enter a valid day of the month (1\u201331).");
    if (scheduleType == KtoScheduleType::oneTime && QDateTime(startDate, startTime).secsTo(now) > 60)
        return QStringLiteral("One-time schedule must be in the future.");
    // Every field ends up in one line of the user's scheduler table, where a line break would end the
    // entry and start a command of its own.
    for (const QString *field : {&taskName, &executable, &projectPath, &itemName})
        if (field->contains(QLatin1Char('\n')) || field->contains(QLatin1Char('\r')))
            return QStringLiteral("Names and paths of a scheduled run cannot contain line breaks.");
    return std::nullopt;
}

QString KtoScheduledTaskDefinition::toMetadataJsonText() const {
    Json meta = Json::object();
    meta["projectPath"] = toStd(projectPath);
    meta["itemType"] = toStd(scheduleItemTypeName(itemType));
    meta["itemName"] = toStd(itemName);
    meta["scheduleType"] = toStd(scheduleTypeName(scheduleType));
    meta["startAtLocal"] = toStd(SchedulerLocalTime::formatStartAt(startDate, startTime));
    if (!daysOfWeek.isEmpty()) {
        Json days = Json::array();
        for (int day : daysOfWeek)
            days.push_back(day);
        meta["daysOfWeek"] = days;
    }
    const std::pair<const char *, const std::optional<int> *> optionals[] = {
        {"dayOfMonth", &dayOfMonth},
        {"repeatEveryMinutes", &repeatEveryMinutes},
        {"repeatEveryHours", &repeatEveryHours},
        {"repetitionDurationHours", &repetitionDurationHours},
    };
    for (const auto &[key, value] : optionals)
        if (*value)
            meta[key] = **value;
    return fromStd(meta.dump());
}

QString KtoScheduledTaskDefinition::toDescription() const {
    return QString::fromLatin1(kKtoSchedulerDescriptionPrefix) + toMetadataJsonText();
}

std::optional<QJsonObject> KtoScheduledTaskDefinition::parseDescription(const std::optional<QString> &description) {
    const QString prefix = QString::fromLatin1(kKtoSchedulerDescriptionPrefix);
    if (!description || !description->startsWith(prefix))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(description->mid(prefix.size()).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QString> KtoScheduledTaskDefinition::startAtLocalFromMeta(const std::optional<QJsonObject> &meta) {
    if (!meta)
        return std::nullopt;
    const QJsonValue local = meta->value(QStringLiteral("startAtLocal"));
    if (local.isString() && !blank(local.toString()))
        return local.toString().trimmed();
    const QJsonValue startAt = meta->value(QStringLiteral("startAt"));
    if (!startAt.isString() || blank(startAt.toString()))
        return std::nullopt;
    if (const auto parsed = SchedulerLocalTime::parseStartAt(startAt.toString()))
        return SchedulerLocalTime::formatStartAt(parsed->first, parsed->second);
    QDateTime iso = QDateTime::fromString(startAt.toString().trimmed(), Qt::ISODateWithMs);
    if (!iso.isValid())
        return std::nullopt;
    if (iso.timeSpec() != Qt::LocalTime)
        iso = iso.toUTC();
    return SchedulerLocalTime::formatStartAt(iso.date(), iso.time());
}

std::optional<KtoScheduleType>
KtoScheduledTaskDefinition::scheduleTypeFromMeta(const std::optional<QJsonObject> &meta) {
    if (!meta)
        return std::nullopt;
    const QJsonValue name = meta->value(QStringLiteral("scheduleType"));
    return name.isString() ? scheduleTypeFromName(name.toString()) : std::nullopt;
}

// ---- KtoScheduledTaskInfo ----

QString KtoScheduledTaskInfo::displayName() const {
    const QString prefix = QStringLiteral("KTO - ");
    if (taskPath == QLatin1String(kKtoSchedulerFolder))
        return prefix + taskName;
    return taskName.startsWith(prefix) ? taskName : prefix + taskName;
}

QString KtoScheduledTaskInfo::lastRunResultLabel() const {
    if (!lastRunResult)
        return QStringLiteral("\u2014");
    if (*lastRunResult == 0)
        return QStringLiteral("Success (0)");
    return QStringLiteral("Code ") + QString::number(*lastRunResult);
}

QString KtoScheduledTaskInfo::lastRunReasonShown() const {
    if (!lastRunReason)
        return {};
    // The cell shows two lines: the cause comes first, the lines that say where the run stopped after it.
    static const QRegularExpression position(QStringLiteral(
        R"re(^(?:Script|Flow) ".*" failed at global statement #\d+ \(statement index \d+ of \d+ in that script\)\.$)re"));
    static const QRegularExpression stoppedAt(QStringLiteral(
        R"re(^SQL execution stopped at task ".*" due to an error\.( Downstream tasks were not run\.)?$)re"));
    QStringList cause, where;
    for (const QString &line : lastRunReason->split(QLatin1Char('\n'))) {
        const QString bare = line.trimmed();
        if (bare.startsWith(QLatin1String("Call stack (")))
            continue;
        (position.match(bare).hasMatch() || stoppedAt.match(bare).hasMatch() ? where : cause).append(line);
    }
    return (cause + where).join(QLatin1Char('\n')).trimmed();
}

std::optional<std::pair<QDate, QTime>> KtoScheduledTaskInfo::parsedStartAt() const {
    return SchedulerLocalTime::parseStartAt(startAtLocal);
}

} // namespace kto
