#include "scheduler/kto_scheduler_service.h"

#include "scheduler/crontab_scheduler_backend.h"
#include "scheduler/kto_scheduler_command_builder.h"
#include "text/json.h"

#include <QJsonArray>
#include <mutex>

namespace kto {

namespace {

std::unique_ptr<SchedulerBackend> &backendSlot() {
    static std::unique_ptr<SchedulerBackend> slot;
    return slot;
}

std::mutex &backendMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<int> intOf(const QJsonObject &object, const char *key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    return static_cast<int>(value.toDouble());
}

std::optional<QString> nonEmpty(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<int> optionalJsonInt(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<int>();
}

} // namespace

void throwOnSchedulerFailure(int exitCode, const QString &standardOutput, const QString &standardError,
                             const QString &action) {
    if (exitCode == 0)
        return;
    QStringList parts;
    for (const QString &part : {standardError.trimmed(), standardOutput.trimmed()})
        if (!part.isEmpty())
            parts << part;
    const QString detail = parts.join(QLatin1Char('\n'));
    const QString lower = detail.toLower();
    // crontab says "not allowed to use this program" when cron.allow or cron.deny keeps the user out.
    if (lower.contains(QLatin1String("access is denied")) ||
        lower.contains(QLatin1String("unauthorizedaccessexception")) ||
        lower.contains(QLatin1String("not allowed to use this program")))
        throw KtoSchedulerException(QStringLiteral("crontab denied permission to ") + action +
                                    QStringLiteral(". Ask your administrator to allow your user to use crontab "
                                                   "(cron.allow and cron.deny)."));
    if (detail.isEmpty())
        throw KtoSchedulerException(QStringLiteral("Failed to ") + action + QStringLiteral(" (exit code ") +
                                    QString::number(exitCode) + QStringLiteral(")."));
    throw KtoSchedulerException(detail);
}

QString SchedulerEntryPayload::toJsonText() const {
    auto optionalInt = [](const std::optional<int> &value) { return value ? Json(*value) : Json(nullptr); };
    Json days = Json::array();
    for (int day : daysOfWeek)
        days.push_back(day);
    Json native = Json::array();
    for (const QString &argument : nativeArguments)
        native.push_back(toStd(argument));
    Json payload = Json::object();
    payload["taskName"] = toStd(taskName);
    payload["taskPath"] = toStd(taskPath);
    payload["executable"] = toStd(executable);
    payload["arguments"] = toStd(arguments);
    payload["description"] = toStd(description);
    payload["enabled"] = enabled;
    payload["scheduleType"] = toStd(scheduleTypeName(scheduleType));
    payload["startAtLocal"] = toStd(startAtLocal);
    payload["daysOfWeek"] = days;
    payload["dayOfMonth"] = optionalInt(dayOfMonth);
    payload["repeatEveryMinutes"] = optionalInt(repeatEveryMinutes);
    payload["repeatEveryHours"] = optionalInt(repeatEveryHours);
    payload["repetitionDurationHours"] = optionalInt(repetitionDurationHours);
    payload["nativeArguments"] = native;
    return fromStd(payload.dump());
}

std::optional<SchedulerEntryPayload> SchedulerEntryPayload::fromJsonText(const QString &text) {
    const Json json = Json::parse(toStd(text), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto type = scheduleTypeFromName(jsonString(json, "scheduleType"));
    if (!type)
        return std::nullopt;
    SchedulerEntryPayload payload;
    payload.taskName = jsonString(json, "taskName");
    payload.taskPath = jsonString(json, "taskPath");
    payload.executable = jsonString(json, "executable");
    payload.arguments = jsonString(json, "arguments");
    payload.description = jsonString(json, "description");
    payload.enabled = jsonBool(json, "enabled", true);
    payload.scheduleType = *type;
    payload.startAtLocal = jsonString(json, "startAtLocal");
    if (auto days = json.find("daysOfWeek"); days != json.end() && days->is_array())
        for (const Json &day : *days)
            if (day.is_number_integer())
                payload.daysOfWeek << day.get<int>();
    payload.dayOfMonth = optionalJsonInt(json, "dayOfMonth");
    payload.repeatEveryMinutes = optionalJsonInt(json, "repeatEveryMinutes");
    payload.repeatEveryHours = optionalJsonInt(json, "repeatEveryHours");
    payload.repetitionDurationHours = optionalJsonInt(json, "repetitionDurationHours");
    if (auto native = json.find("nativeArguments"); native != json.end() && native->is_array())
        for (const Json &argument : *native)
            if (argument.is_string())
                payload.nativeArguments << fromStd(argument.get<std::string>());
    return payload;
}

SchedulerBackend &KtoSchedulerService::backend() {
    std::lock_guard lock(backendMutex());
    if (!backendSlot())
        backendSlot() = std::make_unique<CrontabSchedulerBackend>();
    return *backendSlot();
}

void KtoSchedulerService::setBackend(std::unique_ptr<SchedulerBackend> backend) {
    std::lock_guard lock(backendMutex());
    backendSlot() = std::move(backend);
}

QList<KtoScheduledTaskInfo> KtoSchedulerService::listTasks() {
    QList<KtoScheduledTaskInfo> tasks;
    for (const SchedulerEntryRow &row : backend().listEntries())
        tasks << mapRow(row);
    return tasks;
}

KtoScheduledTaskInfo KtoSchedulerService::mapRow(const SchedulerEntryRow &row) {
    const auto meta = KtoScheduledTaskDefinition::parseDescription(row.description);
    const ScheduledRunArguments arguments = KtoSchedulerCommandBuilder::parseArgumentString(row.arguments);
    auto metaText = [&](const char *key) -> std::optional<QString> {
        if (!meta)
            return std::nullopt;
        const QJsonValue value = meta->value(QLatin1String(key));
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };

    KtoScheduledTaskInfo info;
    info.itemType = scheduleItemTypeFromJson(metaText("itemType"));
    if (!info.itemType)
        info.itemType = arguments.itemType;
    info.itemName = metaText("itemName");
    if (!info.itemName)
        info.itemName = arguments.itemName;
    info.projectPath = metaText("projectPath");
    if (!info.projectPath)
        info.projectPath = arguments.projectPath;
    info.scheduleType = KtoScheduledTaskDefinition::scheduleTypeFromMeta(meta);
    info.startAtLocal = KtoScheduledTaskDefinition::startAtLocalFromMeta(meta);
    if (!info.startAtLocal)
        info.startAtLocal = nonEmpty(row.startBoundaryLocal.trimmed());
    if (info.startAtLocal && info.startAtLocal->isEmpty())
        info.startAtLocal.reset();
    if (meta) {
        const QJsonValue days = meta->value(QStringLiteral("daysOfWeek"));
        if (days.isArray())
            for (const auto day : days.toArray())
                info.daysOfWeek << day.toInt();
        info.dayOfMonth = intOf(*meta, "dayOfMonth");
        info.repeatEveryMinutes = intOf(*meta, "repeatEveryMinutes");
        info.repeatEveryHours = intOf(*meta, "repeatEveryHours");
        info.repetitionDurationHours = intOf(*meta, "repetitionDurationHours");
    }
    info.taskName = row.taskName;
    info.taskPath = row.taskPath.isEmpty() ? QString::fromLatin1(kKtoSchedulerFolder) : row.taskPath;
    info.scheduleSummary = row.scheduleSummary;
    info.enabled = row.enabled;
    info.lastRunTime = SchedulerLocalTime::parsePcTimestamp(row.lastRunTime);
    info.nextRunTime = SchedulerLocalTime::parsePcTimestamp(row.nextRunTime);
    info.lastRunResult = row.lastRunResult;
    info.lastRunReason = nonEmpty(row.lastRunReason);
    return info;
}

SchedulerEntryPayload KtoSchedulerService::taskPayload(const KtoScheduledTaskDefinition &definition) {
    SchedulerEntryPayload payload;
    payload.taskName = definition.taskName.trimmed();
    payload.taskPath = QString::fromLatin1(kKtoSchedulerFolder);
    payload.executable = definition.executable.trimmed();
    payload.arguments = KtoSchedulerCommandBuilder::buildArgumentString(definition.itemName, definition.itemType,
                                                                        definition.projectPath);
    payload.description = definition.toDescription();
    payload.enabled = definition.enabled;
    payload.scheduleType = definition.scheduleType;
    payload.startAtLocal = SchedulerLocalTime::formatStartAt(definition.startDate, definition.startTime);
    payload.daysOfWeek = definition.daysOfWeek;
    payload.dayOfMonth = definition.dayOfMonth;
    payload.repeatEveryMinutes = definition.repeatEveryMinutes;
    payload.repeatEveryHours = definition.repeatEveryHours;
    payload.repetitionDurationHours = definition.repetitionDurationHours;
    payload.nativeArguments =
        KtoSchedulerCommandBuilder::buildArgumentList(definition.itemName, definition.itemType, definition.projectPath);
    return payload;
}

void KtoSchedulerService::createOrUpdateTask(const KtoScheduledTaskDefinition &definition,
                                             const std::optional<QString> &previousName,
                                             const std::optional<QString> &previousPath) {
    if (const auto problem = definition.validate())
        throw KtoSchedulerException(*problem);
    const SchedulerEntryPayload payload = taskPayload(definition);
    backend().saveEntry(payload);
    if (!previousName || previousName->trimmed().isEmpty())
        return;
    const QString oldName = previousName->trimmed();
    const QString oldPath = previousPath.value_or(QString::fromLatin1(kKtoSchedulerFolder));
    if (oldName == payload.taskName && oldPath == QLatin1String(kKtoSchedulerFolder))
        return;
    deleteTask(oldName, oldPath);
}

void KtoSchedulerService::deleteTask(const QString &taskName, const QString &taskPath) {
    backend().deleteEntry(taskName, taskPath);
}

} // namespace kto
