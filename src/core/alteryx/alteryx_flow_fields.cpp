#include "alteryx/alteryx_flow_fields.h"

#include "model/codecs/cleanse_fields_config.h"
#include "model/codecs/field_definition.h"
#include "model/flow/flow_field_list.h"
#include "project/duckdb_type_inference.h"
#include "sqlgen/ko_fetch_rewrite.h"

namespace kto {

Json *AlteryxFlowFields::taskJson(const QString &id) {
    // Tasks are only ever added; those added since the last look are indexed now.
    for (; indexedTasks_ < tasks_.size(); ++indexedTasks_)
        if (const QString taskId = jsonString(tasks_[indexedTasks_], "id"); !taskAt_.contains(taskId))
            taskAt_.insert(taskId, indexedTasks_);
    const auto at = taskAt_.constFind(id);
    if (at == taskAt_.cend())
        return nullptr;
    Json &task = tasks_[*at];
    if (jsonString(task, "id") == id)
        return &task;
    // A task given another id in place: the index is built again.
    taskAt_.clear();
    indexedTasks_ = 0;
    for (Json &other : tasks_)
        if (jsonString(other, "id") == id)
            return &other;
    return nullptr;
}

void AlteryxFlowFields::indexConnections() const {
    // Connections added at the end are indexed on; one changed or moved in place indexes all again.
    if (indexedConnections_ == kNotIndexed || indexedConnections_ > connections_.size()) {
        sources_.clear();
        targets_.clear();
        indexedConnections_ = 0;
    }
    for (; indexedConnections_ < connections_.size(); ++indexedConnections_) {
        const Json &connection = connections_[indexedConnections_];
        const QString source = jsonString(connection, "sourceTaskId");
        const QString target = jsonString(connection, "targetTaskId");
        sources_[target].append(source);
        targets_[source].append(target);
    }
}

std::optional<QStringList> AlteryxFlowFields::knownOutputFields(const QString &taskId, QSet<QString> &visited) {
    const Json *task = taskJson(taskId);
    if (!task || visited.contains(taskId))
        return std::nullopt;
    visited.insert(taskId);
    QStringList names;
    for (const AclField &field : outputFieldsFromWorkflowJson(task->value("outputFieldList", Json())))
        names.append(field.name());
    if (!names.isEmpty())
        return names;
    const QString type = jsonString(*task, "type");
    const QString input = jsonString(*task, "inputData");
    if (type == QLatin1String("Extract Data") && !input.trimmed().isEmpty())
        return input.split(u',', Qt::SkipEmptyParts);
    const QStringList sources = sourcesOf(taskId);
    if (sources.size() != 1 || !keepsInputFields(type))
        return std::nullopt;
    std::optional<QStringList> upstream = knownOutputFields(sources.first(), visited);
    if (upstream && type == QLatin1String("Define Field"))
        if (const auto defined = FieldDefinition::fromString(input);
            defined && !upstream->contains(defined->fieldName()))
            upstream->append(defined->fieldName());
    return upstream;
}

void AlteryxFlowFields::sourceRedirected(const QString &from, const QString &to) {
    if (indexedConnections_ == kNotIndexed || from == to)
        return;
    const QStringList targets = targets_.take(from);
    for (const QString &target : targets)
        std::replace(sources_[target].begin(), sources_[target].end(), from, to);
    targets_[to] += targets;
}

QStringList AlteryxFlowFields::sourcesOf(const QString &taskId) const {
    indexConnections();
    return sources_.value(taskId);
}

QString AlteryxFlowFields::upstreamCategory(const QString &taskId, const QString &field, QSet<QString> &visited) {
    for (const QString &source : sourcesOf(taskId)) {
        if (visited.contains(source))
            continue;
        visited.insert(source);
        if (const Json *task = taskJson(source))
            for (const AclField &listed : outputFieldsFromWorkflowJson(task->value("outputFieldList", Json())))
                if (listed.name() == field)
                    return normalizeAclFieldCategory(listed.type());
        if (QString found = upstreamCategory(source, field, visited); !found.isEmpty())
            return found;
    }
    return {};
}

QHash<QString, QStringList> AlteryxFlowFields::standInsUpstreamOfEveryTask() const {
    indexConnections();
    {
        // From each stand-in down its connections, the distance to every task it reaches; each task then
        // lists the stand-ins that reach it by distance. That costs the stand-ins times the tasks they
        // reach, about what the notes naming them hold.
        QHash<QString, QList<std::pair<int, qsizetype>>> reaching; // task to (distance, stand-in's place)
        QStringList standIns;
        for (const Json &task : tasks_)
            if (jsonString(task, "type") == QLatin1String("Comments"))
                standIns.append(jsonString(task, "id"));
        for (qsizetype place = 0; place < standIns.size(); ++place) {
            const QString &standIn = standIns.at(place);
            QHash<QString, int> distance{{standIn, 0}};
            QStringList queue{standIn};
            for (qsizetype next = 0; next < queue.size(); ++next) {
                const int d = distance.value(queue.at(next)) + 1;
                for (const QString &target : targets_.value(queue.at(next)))
                    if (!distance.contains(target)) {
                        distance.insert(target, d);
                        queue.append(target);
                        reaching[target].append({d, place});
                    }
            }
        }
        QHash<QString, QStringList> upstream;
        for (auto it = reaching.begin(); it != reaching.end(); ++it) {
            std::sort(it->begin(), it->end());
            QStringList names;
            for (const auto &[d, place] : *it)
                if (standIns.at(place) != it.key())
                    names.append(standIns.at(place));
            if (!names.isEmpty())
                upstream.insert(it.key(), names);
        }
        return upstream;
    }
}

bool AlteryxFlowFields::keepsInputFields(const QString &type) {
    static const QStringList keeps{QStringLiteral("Extract Data"), QStringLiteral("Sort Data"),
                                   QStringLiteral("Unique"), QStringLiteral("Define Field")};
    return keeps.contains(type);
}

std::optional<QList<AclField>> AlteryxFlowFields::knownInputFields(const QString &taskId, QSet<QString> &visited) {
    const QStringList sources = sourcesOf(taskId);
    if (sources.size() != 1)
        return std::nullopt;
    return knownFieldsOf(sources.first(), visited);
}

std::optional<QList<AclField>> AlteryxFlowFields::knownFieldsOf(const QString &taskId, QSet<QString> &visited) {
    if (visited.contains(taskId))
        return std::nullopt;
    visited.insert(taskId);
    const Json *source = taskJson(taskId);
    if (!source)
        return std::nullopt;
    if (QList<AclField> listed = outputFieldsFromWorkflowJson(source->value("outputFieldList", Json()));
        !listed.isEmpty())
        return listed;
    const QString type = jsonString(*source, "type");
    if (type == QLatin1String("Define Field"))
        return fieldsAfterDefinition(taskId, *source, visited);
    if (type == QLatin1String("Cleanse Fields"))
        return fieldsAfterCleanse(taskId, *source, visited);
    if (!keepsInputFields(type))
        return std::nullopt;
    return knownInputFields(taskId, visited);
}

QString AlteryxFlowFields::joinKeyTypeMismatch(const QString &leftTask, const QString &rightTask,
                                               const QStringList &leftKeys, const QStringList &rightKeys) {
    const auto fieldsOf = [&](const QString &task) {
        QSet<QString> visited;
        return task.isEmpty() ? std::nullopt : knownFieldsOf(task, visited);
    };
    const std::optional<QList<AclField>> left = fieldsOf(leftTask);
    const std::optional<QList<AclField>> right = fieldsOf(rightTask);
    if (!left || !right)
        return {};
    const auto categoryOf = [](const QList<AclField> &fields, const QString &name) {
        for (const AclField &field : fields)
            if (field.name() == name)
                return field.type();
        return QString();
    };
    for (qsizetype i = 0; i < leftKeys.size() && i < rightKeys.size(); ++i) {
        const QString l = categoryOf(*left, leftKeys[i]);
        const QString r = categoryOf(*right, rightKeys[i]);
        const bool number = l == QLatin1String("Numeric") || r == QLatin1String("Numeric");
        if (!l.isEmpty() && !r.isEmpty() && l != r && number)
            return QStringLiteral("its join of %1 (%2 on the left) with %3 (%4 on the right): keys of two types, "
                                  "which KTO does not join as the tool does")
                .arg(leftKeys[i], l, rightKeys[i], r);
    }
    return {};
}

// A Cleanse Fields' input fields as it gives them on: renamed, and of the type it converts them to; the
// fields it does not list pass through. None when it changes a field its input does not list.
std::optional<QList<AclField>> AlteryxFlowFields::fieldsAfterCleanse(const QString &taskId, const Json &task,
                                                                     QSet<QString> &visited) {
    std::optional<QList<AclField>> fields = knownInputFields(taskId, visited);
    if (!fields)
        return fields;
    const CleanseFieldsConfig config = CleanseFieldsConfig::parse(jsonString(task, "inputData"));
    for (const CleanseFieldConfig &cleanse : config.fields()) {
        const auto field = std::find_if(fields->begin(), fields->end(), [&](const AclField &listed) {
            return listed.name() == cleanse.sourceFieldName();
        });
        if (field == fields->end())
            return std::nullopt;
        const QString category = cleanse.convertTypeEnabled()
                                     ? DuckDbTypeInference::duckTypeToAclCategory(cleanse.formattedOutputTypeSql())
                                     : field->type();
        const bool numeric = category == QLatin1String("Numeric");
        *field = AclField(cleanse.outputFieldName().isEmpty() ? field->name() : cleanse.outputFieldName(), category,
                          field->startPosition(), numeric ? 24 : 255, numeric ? std::optional<int>(2) : std::nullopt);
    }
    return fields;
}

// A Define Field's input fields and the field it defines, typed as the engine binds its formula; none
// when the formula does not bind, since the type of what it gives is then unknown.
std::optional<QList<AclField>> AlteryxFlowFields::fieldsAfterDefinition(const QString &taskId, const Json &task,
                                                                        QSet<QString> &visited) {
    std::optional<QList<AclField>> fields = knownInputFields(taskId, visited);
    const auto definition = FieldDefinition::fromString(jsonString(task, "inputData"));
    if (!fields || !definition)
        return fields;
    const auto duckType =
        DuckDbTypeInference::inferTypeViaDescribe(*fields, KoFetchRewrite::rewrite(definition->formula()), {});
    if (!duckType)
        return std::nullopt;
    const QString category = DuckDbTypeInference::duckTypeToAclCategory(*duckType);
    const bool numeric = category == QLatin1String("Numeric");
    fields->removeIf([&](const AclField &field) { return field.name() == definition->fieldName(); });
    fields->append(AclField(definition->fieldName(), category, fields->size() + 1, numeric ? 24 : 255,
                            numeric ? std::optional<int>(2) : std::nullopt));
    return fields;
}

} // namespace kto
