/*
 * Builds a second, cleaned flow document from the one given and collects messages on the way.
 * Tasks are cleaned first, one by one; the ids that survive decide which connections are kept, and
 * the cleaned tasks and connections together feed the join checks. What can be repaired or dropped
 * becomes a warning, while a missing or wrongly typed task list, or one without a usable task,
 * becomes an error. The result has a task array and a connection array in either case.
 */
#include "model/flow/workflow_import_validator.h"

#include "model/flow/flow_document.h"

#include <QPointF>
#include <algorithm>
#include <cmath>

namespace kto {

namespace {

const QString kJoinTable = QStringLiteral("Join Table");

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
QString taskPrefix(const QString &id) { return QStringLiteral("Task ") + quoted(id); }
QString noTasksArrayError() {
    return QStringLiteral("Workflow has no ") + quoted(QStringLiteral("tasks")) + QStringLiteral(" array.");
}

// Any present value as text; nothing for a missing key (null counts as the empty text).
std::optional<QString> textOf(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    return jsonValueText(*it);
}

// Missing, null and blank values all end up as the empty text, so callers need a single isEmpty
// check.
QString trimmedText(const Json &object, const char *key) { return textOf(object, key).value_or(QString()).trimmed(); }

// Whole numbers are read directly, since a detour through double would lose digits in large
// values. Others are cut towards zero: 12.9 gives 12 and -3.7 gives -3.
qint64 integerPart(const Json &number) {
    if (number.is_number_integer())
        return number.get<qint64>();
    const double value = std::trunc(number.get<double>());
    // Converting a double outside the qint64 range is undefined, so the value is held within
    // 9.0e18 either way, just inside the limit of about 9.22e18. Infinity and NaN give 0.
    return std::isfinite(value) ? static_cast<qint64>(std::clamp(value, -9.0e18, 9.0e18)) : 0;
}

// Output fields: entries without a name are passed over; no list when none is left.
std::optional<Json> cleanFieldList(const Json &task) {
    auto list = task.find("outputFieldList");
    if (list == task.end() || !list->is_array())
        return std::nullopt;
    Json fields = Json::array();
    for (const Json &entry : *list) {
        if (!entry.is_object())
            continue;
        const QString name = trimmedText(entry, "name");
        if (name.isEmpty())
            continue;
        // Only the keys set below are carried over; other keys of the entry are dropped.
        Json field = Json::object();
        field["name"] = toStd(name);
        // The default applies only when the key is missing; a null type becomes the empty text.
        field["type"] = toStd(textOf(entry, "type").value_or(QStringLiteral("Character")));
        const Json start = entry.value("startPosition", Json());
        // The fallback counts the fields kept so far, so skipped entries leave no gap: with two
        // fields kept, the next one gets 3.
        field["startPosition"] = start.is_number() ? integerPart(start) : static_cast<qint64>(fields.size()) + 1;
        const Json length = entry.value("length", Json());
        field["length"] = length.is_number() ? integerPart(length) : 255;
        // Unlike start and length, decimals has no default; the key is left out when it holds no
        // number.
        if (const Json decimals = entry.value("decimals", Json()); decimals.is_number())
            field["decimals"] = integerPart(decimals);
        fields.push_back(std::move(field));
    }
    if (fields.empty())
        return std::nullopt;
    return fields;
}

// Serves a single document, because the result and the kept ids build up while run works and are
// not reset.
class Sanitizer {
public:
    explicit Sanitizer(const JoinConfigParser &parseJoin) : parseJoin_(parseJoin) {}

    WorkflowImportValidationResult run(const Json &document);

private:
    std::optional<Json> cleanTask(const Json &entry, int index);
    QPointF cleanPosition(const Json &entry, int index, const QString &prefix);
    QString cleanJoinConfiguration(const QString &inputData, const QString &prefix);
    void cleanConnections(const Json &document, Json &connectionsOut);
    void checkJoins(const Json &tasks, const Json &connections);

    void warn(const QString &text) { result_.warnings.append(text); }

    // Held by reference, so the parser must outlive the object; validateAndSanitize meets this by
    // using a temporary within its own call.
    const JoinConfigParser &parseJoin_;
    WorkflowImportValidationResult result_;
    // Ids of the tasks accepted so far. It finds duplicates while tasks are read and must be
    // complete before cleanConnections uses it.
    QSet<QString> keptIds_;
};

// The fallback is a grid of five tasks per row, 180 apart across and 120 apart down, starting at
// (100, 100). Index 7 is column 2 of row 1, which gives (460, 220). The index is the place in the
// source list, so a skipped task leaves its spot empty.
QPointF Sanitizer::cleanPosition(const Json &entry, int index, const QString &prefix) {
    const int row = index / 5;
    const QPointF fallback((index % 5) * 180 + 100, row * 120 + 100);
    auto position = entry.find("position");
    if (position == entry.end() || !position->is_object()) {
        warn(prefix + QStringLiteral(": missing position — using default layout."));
        return fallback;
    }
    const Json x = position->value("x", Json());
    const Json y = position->value("y", Json());
    // Both coordinates must be numbers; a single good one is not combined with the fallback.
    if (!x.is_number() || !y.is_number()) {
        warn(prefix + QStringLiteral(": invalid position — using default layout."));
        return fallback;
    }
    return QPointF(x.get<double>(), y.get<double>());
}

// Text the parser cannot read is returned unchanged, so nothing the user could still repair is
// lost. Otherwise the parser's own serialized form replaces it, also when the missing output
// selection is warned about.
QString Sanitizer::cleanJoinConfiguration(const QString &inputData, const QString &prefix) {
    const std::optional<JoinConfigSummary> join = parseJoin_(inputData);
    if (!join) {
        warn(prefix + QStringLiteral(" (Join Table): join configuration could not be parsed — open the task and "
                                     "re-save after selecting keys and fields."));
        return inputData;
    }
    if (!join->hasOutputFieldSelection)
        warn(prefix + QStringLiteral(" (Join Table): no output fields selected in config — open the task to "
                                     "choose fields before running the flow."));
    return join->serialized;
}

// Only a missing id rejects a task; every other gap here is filled and reported or left blank. The
// returned object is built from scratch, so keys that are not copied below do not survive.
std::optional<Json> Sanitizer::cleanTask(const Json &entry, int index) {
    const QString id = trimmedText(entry, "id");
    if (id.isEmpty()) {
        warn(QStringLiteral("Skipped task at index %1 (missing id).").arg(index));
        return std::nullopt;
    }
    const QString prefix = taskPrefix(id);
    QString type = trimmedText(entry, "type");
    if (type.isEmpty()) {
        warn(prefix + QStringLiteral(": missing type — defaulting to Open Table."));
        type = QStringLiteral("Open Table");
    } else if (!WorkflowImportValidator::knownTaskTypes().contains(type)) {
        // The unknown type itself stays in the document; only a missing one is replaced.
        warn(prefix + QStringLiteral(": unknown type ") + quoted(type) +
             QStringLiteral(" — loader may treat as Open Table."));
    }
    QString name = trimmedText(entry, "name");
    if (name.isEmpty()) {
        warn(prefix + QStringLiteral(": missing name — using id as name."));
        name = id;
    }
    const QPointF position = cleanPosition(entry, index, prefix);
    QString inputData = textOf(entry, "inputData").value_or(QString());
    // An empty configuration skips the parser and draws no warning at this point.
    if (type == kJoinTable && !inputData.isEmpty())
        inputData = cleanJoinConfiguration(inputData, prefix);

    // An import that leaves its kind blank beside one wizard configuration is of that configuration's kind,
    // as its card already shows it: its editor, the run and its review then agree on what it reads.
    if (type == QLatin1String("Import Data") && inputData.trimmed().isEmpty()) {
        static const std::pair<const char *, const char *> kinds[] = {{"printReportJson", "PRINT_REPORT"},
                                                                      {"excelImportJson", "EXCEL"},
                                                                      {"restApiImportJson", "REST_API"},
                                                                      {"jsonImportJson", "JSON"},
                                                                      {"googleSheetsImportJson", "GOOGLE_SHEETS"}};
        // Collects the kind of each configuration that is present and not null. With only
        // excelImportJson the task becomes "EXCEL"; with excelImportJson and jsonImportJson
        // together the choice is open, so the kind stays blank.
        QStringList held;
        for (const auto &[key, kind] : kinds)
            if (!entry.value(key, Json()).is_null())
                held << QString::fromLatin1(kind);
        if (held.size() == 1)
            inputData = held.first();
    }
    Json task = Json::object();
    task["id"] = toStd(id);
    task["type"] = toStd(type);
    task["name"] = toStd(name);
    task["inputData"] = toStd(inputData);
    task["filter"] = toStd(textOf(entry, "filter").value_or(QString()));
    task["exportFilename"] = toStd(textOf(entry, "exportFilename").value_or(QString()));
    task["position"] = Json{{"x", position.x()}, {"y", position.y()}};
    task["outputTableName"] = toStd(textOf(entry, "outputTableName").value_or(QString()));
    // These are stored as strings whatever JSON type the source used, and null or missing ones get
    // no key.
    for (const char *key : {"printReportJson", "excelImportJson", "restApiImportJson", "alteryxTextInputJson",
                            "jsonImportJson", "googleSheetsImportJson"})
        if (const Json value = entry.value(key, Json()); !value.is_null())
            task[key] = toStd(jsonValueText(value));
    // Without a usable field the key is left out altogether instead of holding an empty array.
    if (std::optional<Json> fields = cleanFieldList(entry))
        task["outputFieldList"] = std::move(*fields);
    return task;
}

// Needs keptIds_ complete. A missing or null list is normal and passes silently, while a value of
// another type is ignored with a warning and does not make the document invalid.
void Sanitizer::cleanConnections(const Json &document, Json &connectionsOut) {
    auto list = document.find("connections");
    if (list == document.end() || list->is_null())
        return;
    if (!list->is_array()) {
        warn(quoted(QStringLiteral("connections")) + QStringLiteral(" was not an array — ignored."));
        return;
    }
    int index = 0;
    for (const Json &entry : *list) {
        const int at = index++;
        if (!entry.is_object()) {
            warn(QStringLiteral("Skipped connection at index %1 (not an object).").arg(at));
            continue;
        }
        // Takes the first key whose value is not null, in the order given. An empty text also ends
        // the search, and the check below then reports the end as missing.
        const auto end = [&](std::initializer_list<const char *> keys) {
            for (const char *key : keys)
                if (const Json value = entry.value(key, Json()); !value.is_null())
                    return jsonValueText(value);
            return QString();
        };
        const QString source = end({"sourceTaskId", "fromTaskId", "from"});
        const QString target = end({"targetTaskId", "toTaskId", "to"});
        // This also drops connections to tasks that were skipped earlier, because their ids never
        // reached keptIds_.
        if (auto problem = WorkflowImportValidator::connectionEndsProblem(at, source, target, keptIds_)) {
            warn(*problem);
            continue;
        }
        // Comes after the check of the ends, so two empty ends are reported as missing and not as
        // a self-connection.
        if (source == target) {
            warn(QStringLiteral("Skipped self-connection on task ") + quoted(source) + QLatin1Char('.'));
            continue;
        }
        // Whichever key names the source used, the result has just this one pair.
        connectionsOut.push_back(Json{{"sourceTaskId", toStd(source)}, {"targetTaskId", toStd(target)}});
    }
}

// Works on the cleaned arrays and only adds warnings; neither tasks nor connections are changed.
void Sanitizer::checkJoins(const Json &tasks, const Json &connections) {
    for (const Json &task : tasks) {
        if (jsonString(task, "type") != kJoinTable)
            continue;
        const std::optional<JoinConfigSummary> join = parseJoin_(jsonString(task, "inputData"));
        // Text that does not parse was already reported by cleanTask, unless it was empty, so it
        // is not reported twice.
        if (!join)
            continue;
        const QString id = jsonString(task, "id");
        // Each source counts once: two connections from the same task give a size of 1 and lead to
        // the warning about two inputs.
        QStringList sources;
        for (const Json &connection : connections)
            if (jsonString(connection, "targetTaskId") == id &&
                !sources.contains(jsonString(connection, "sourceTaskId")))
                sources.append(jsonString(connection, "sourceTaskId"));
        const QString prefix = QStringLiteral("Join ") + quoted(id);
        if (sources.size() < 2) {
            warn(prefix + QStringLiteral(": needs two input connections (has %1).").arg(sources.size()));
            // The checks of the primary and secondary ids would add little while an input is still
            // missing.
            continue;
        }
        // An empty id in the configuration is not compared, here or for the secondary task.
        if (!join->primaryTaskId.isEmpty() && !sources.contains(join->primaryTaskId))
            warn(prefix + QStringLiteral(": primary task id ") + join->primaryTaskId +
                 QStringLiteral(" is not connected."));
        if (!join->secondaryTaskId.isEmpty() && !sources.contains(join->secondaryTaskId))
            warn(prefix + QStringLiteral(": secondary task id ") + join->secondaryTaskId +
                 QStringLiteral(" is not connected."));
    }
}

// The steps depend on each other: tasks fill keptIds_, connections are checked against it, and the
// joins need both lists. Top-level keys that are not written here do not reach the result.
WorkflowImportValidationResult Sanitizer::run(const Json &document) {
    // A reference into result_, so what is written through it is already part of the returned
    // value.
    Json &out = result_.sanitizedWorkflow;
    // A null name becomes the untitled name, while a missing key stays missing.
    if (auto it = document.find("workflowName"); it != document.end())
        out["workflowName"] = toStd(it->is_null() ? kUntitledWorkflow : jsonValueText(*it));
    for (const char *key : {"version", "taskCounter", "aclProjectPath"})
        if (auto it = document.find(key); it != document.end())
            out[key] = *it;
    Json tasks = Json::array();
    Json connections = Json::array();
    // A missing key and a null value both arrive as null here and share one error; any other type
    // gets its own.
    const Json source = document.value("tasks", Json());
    if (source.is_null() || !source.is_array()) {
        result_.errors.append(source.is_null()
                                  ? noTasksArrayError()
                                  : quoted(QStringLiteral("tasks")) + QStringLiteral(" must be a JSON array."));
        out["tasks"] = tasks;
        out["connections"] = connections;
        return result_;
    }
    int index = 0;
    QStringList names;
    for (const Json &entry : source) {
        const int at = index++;
        if (!entry.is_object()) {
            warn(QStringLiteral("Skipped task at index %1 (not an object).").arg(at));
            continue;
        }
        // Cleaning runs before the duplicate check, so a dropped duplicate can still leave
        // warnings about its own repairs.
        std::optional<Json> task = cleanTask(entry, at);
        if (!task)
            continue;
        const QString id = jsonString(*task, "id");
        if (keptIds_.contains(id)) {
            warn(QStringLiteral("Duplicate task id ") + quoted(id) + QStringLiteral(" — kept first occurrence only."));
            continue;
        }
        keptIds_.insert(id);
        // Only names of kept tasks count towards the suggested task counter.
        names.append(jsonString(*task, "name"));
        tasks.push_back(std::move(*task));
    }
    // The run goes on after this error, so warnings about connections are still collected.
    if (tasks.empty())
        result_.errors.append(QStringLiteral("No valid tasks after validation."));
    cleanConnections(document, connections);
    checkJoins(tasks, connections);
    // The arrays are moved out here, so checkJoins has to be done with them by now.
    out["tasks"] = std::move(tasks);
    out["connections"] = std::move(connections);
    // A counter from the document is kept as it is; one is worked out only when the key is missing
    // or null.
    if (out.value("taskCounter", Json()).is_null())
        out["taskCounter"] = FlowDocument::suggestedTaskCounter(names);
    return result_;
}

} // namespace

// Names are compared exactly, including case, so "sort data" counts as unknown. Both "Crosstab"
// and "Cross Tab" are accepted.
const QSet<QString> &WorkflowImportValidator::knownTaskTypes() {
    static const QSet<QString> types = {
        "Open Table",     "Import Data", "Extract Data",    "Sort Data",       "Join Table",
        "Running Totals", "Summarize",   "Export Data",     "Export to Excel", "Export to Delimited",
        "Export to PNG",  "Append",      "Define Field",    "Cleanse Fields",  "Python",
        "Comments",       "Duplicates",  "Do SCRIPT",       "External Script", "Sample",
        "Set Variable",   "Count",       "Total",           "Statistics",      "Benford Analysis",
        "Visualization",  "Sequence",    "Flatten File",    "Crosstab",        "Cross Tab",
        "Unpivot",        "Unique",      "Text to Columns", "Find and Replace"};
    return types;
}

// Reports the first problem only: empty ends, then the source, then the target. When both ids are
// unknown, the message names the source.
std::optional<QString> WorkflowImportValidator::connectionEndsProblem(int index, const QString &source,
                                                                      const QString &target,
                                                                      const QSet<QString> &taskIds) {
    if (source.isEmpty() || target.isEmpty())
        return QStringLiteral("Skipped connection at index %1 (missing source or target).").arg(index);
    const QString route = QStringLiteral("Skipped connection ") + source + QStringLiteral(" → ") + target;
    if (!taskIds.contains(source))
        return route + QStringLiteral(" (unknown source task).");
    if (!taskIds.contains(target))
        return route + QStringLiteral(" (unknown target task).");
    return std::nullopt;
}

WorkflowImportValidationResult WorkflowImportValidator::validateAndSanitize(const Json &document,
                                                                            const JoinConfigParser &parseJoin) {
    // Sanitizer::run looks up keys and so needs an object; anything else gets the same error as a
    // document without a task list.
    if (!document.is_object()) {
        WorkflowImportValidationResult result;
        result.sanitizedWorkflow = Json{{"tasks", Json::array()}, {"connections", Json::array()}};
        result.errors.append(noTasksArrayError());
        return result;
    }
    return Sanitizer(parseJoin).run(document);
}

} // namespace kto
