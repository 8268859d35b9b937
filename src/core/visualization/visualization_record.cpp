#include "visualization/visualization_record.h"

#include "model/task/kto_duplicate_name.h"
#include "model/task/raruzaziz_task.h"
#include "project/duckdb_manager.h"
#include "project/store_schemas.h"
#include "text/json.h"
#include "text/sql_quoting.h"

#include <stdexcept>

namespace kto {

namespace {

std::optional<QString> optionalText(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return jsonValueText(*it);
}

// The first of the keys that holds a value, in text form.
std::optional<QString> firstText(const Json &object, std::initializer_list<const char *> keys) {
    for (const char *key : keys)
        if (std::optional<QString> value = optionalText(object, key))
            return value;
    return std::nullopt;
}

Json dateJson(const std::optional<QDateTime> &date) {
    return date ? jsonText(date->toUTC().toString(Qt::ISODateWithMs)) : Json(nullptr);
}

std::optional<QDateTime> dateOf(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

std::optional<QDateTime> columnDate(const ResultRow &row, const QString &column) {
    for (const QString &name : row.names())
        if (name.compare(column, Qt::CaseInsensitive) == 0) {
            const QVariant value = row.value(name);
            if (value.metaType().id() == QMetaType::QDateTime)
                return value.toDateTime();
            return dateOf(value.isNull() ? std::nullopt : std::optional(value.toString()));
        }
    return std::nullopt;
}

const char *creationTypeId(VisualizationCreationSourceType type) {
    switch (type) {
    case VisualizationCreationSourceType::flow: return "flow";
    case VisualizationCreationSourceType::script: return "script";
    case VisualizationCreationSourceType::manual: break;
    }
    return "manual";
}

} // namespace

Json VisualizationCreationSource::toJson() const {
    return Json{{"type", creationTypeId(type)},          {"flowId", jsonOptional(flowId)},
                {"flowName", jsonOptional(flowName)},    {"taskId", jsonOptional(taskId)},
                {"taskName", jsonOptional(taskName)},    {"scriptId", jsonOptional(scriptId)},
                {"scriptName", jsonOptional(scriptName)}};
}

VisualizationCreationSource VisualizationCreationSource::fromJson(const Json &object) {
    if (!object.is_object())
        return {};
    const QString type = optionalText(object, "type").value_or(QString()).trimmed().toLower();
    VisualizationCreationSource source;
    source.type = type == QLatin1String("flow")     ? VisualizationCreationSourceType::flow
                  : type == QLatin1String("script") ? VisualizationCreationSourceType::script
                                                    : VisualizationCreationSourceType::manual;
    source.flowId = optionalText(object, "flowId");
    source.flowName = optionalText(object, "flowName");
    source.taskId = optionalText(object, "taskId");
    source.taskName = optionalText(object, "taskName");
    source.scriptId = optionalText(object, "scriptId");
    source.scriptName = optionalText(object, "scriptName");
    return source;
}

VisualizationRecord VisualizationRecord::fromConfig(const VisualizationConfig &config, const QString &visualizationId,
                                                    const QString &sourceTableId, const QString &sourceTableName,
                                                    const VisualizationCreationSource &creationSource,
                                                    const std::optional<QDateTime> &createdDate,
                                                    const std::optional<QDateTime> &modifiedDate) {
    QString title = config.resolvedTitle().trimmed();
    if (title.isEmpty())
        title = QStringLiteral("Visualization");
    return {visualizationId, title,  config.chartType, sourceTableId, sourceTableName,
            title,           config, creationSource,   createdDate,   modifiedDate};
}

VisualizationConfig VisualizationRecord::toConfig() const {
    VisualizationConfig definition = config.withSourceTable(sourceTableName).withTitle(title);
    definition.chartType = chartType;
    return definition;
}

Json VisualizationRecord::toJson() const {
    Json json = toConfig().toJson();
    json["visualizationId"] = toStd(visualizationId);
    json["itemType"] = "visualization";
    json["name"] = toStd(name);
    json["sourceTableId"] = toStd(sourceTableId);
    json["sourceTableName"] = toStd(sourceTableName);
    json["creationSource"] = creationSource.toJson();
    json["createdDate"] = dateJson(createdDate);
    json["modifiedDate"] = dateJson(modifiedDate);
    return json;
}

VisualizationRecord VisualizationRecord::fromJson(const Json &object) {
    const QString table = firstText(object, {"sourceTableName", "sourceTable"}).value_or(QString());
    VisualizationConfig definition = VisualizationConfig::fromJson(object, table);
    if (std::optional<QString> title = firstText(object, {"title", "name"}))
        definition = definition.withTitle(title);
    auto sourceIt = object.find("creationSource");
    VisualizationRecord record =
        fromConfig(definition, firstText(object, {"visualizationId", "visualization_id"}).value_or(QString()),
                   firstText(object, {"sourceTableId", "sourceTableName"}).value_or(table), table,
                   VisualizationCreationSource::fromJson(sourceIt != object.end() ? *sourceIt : Json()),
                   dateOf(optionalText(object, "createdDate")), dateOf(optionalText(object, "modifiedDate")));
    record.name = firstText(object, {"name", "title"}).value_or(QStringLiteral("Visualization"));
    record.chartType = visualizationChartTypeFromId(
        firstText(object, {"chartType"}).value_or(visualizationChartTypeId(definition.chartType)));
    return record;
}

std::optional<VisualizationFlowTaskConfig> VisualizationFlowTaskConfig::tryParse(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const Json object = parseJson(trimmed);
    if (!object.is_object())
        return std::nullopt;
    VisualizationFlowTaskConfig config;
    config.visualizationName = firstText(object, {"visualizationName", "name"}).value_or(QString());
    config.visualizationId = optionalText(object, "visualizationId").value_or(QString());
    auto chart = object.find("config");
    const Json &definition = chart != object.end() && chart->is_object() ? *chart : object;
    config.config =
        VisualizationConfig::fromJson(definition, optionalText(definition, "sourceTable").value_or(QString()));
    auto version = object.find("version");
    if (version != object.end() && version->is_number())
        config.version = int(version->get<double>());
    if (config.visualizationId.isEmpty())
        config.visualizationId = QString::number(QDateTime::currentMSecsSinceEpoch());
    return config;
}

QString VisualizationFlowTaskConfig::toInputData() const {
    return dumpJson(Json{{"version", version},
                         {"visualizationId", toStd(visualizationId)},
                         {"visualizationName", toStd(visualizationName)},
                         {"config", config.toJson()}});
}

VisualizationFlowTaskConfig VisualizationFlowTaskConfig::copyWith(const VisualizationConfig &newConfig) const {
    VisualizationFlowTaskConfig copy = *this;
    copy.config = newConfig;
    return copy;
}

VisualizationRecord VisualizationFlowTaskConfig::toRecord(const QString &sourceTableId, const QString &sourceTableName,
                                                          const VisualizationCreationSource &creationSource,
                                                          const std::optional<QDateTime> &createdDate,
                                                          const std::optional<QDateTime> &modifiedDate) const {
    const bool titled = config.title && !config.title->trimmed().isEmpty();
    // A task nobody named carries the canvas's placeholder ("Task005"): the chart's own title names the
    // chart then, as it does for a chart without any name.
    const QString given = isDefaultTaskName(visualizationName.trimmed()) ? QString() : visualizationName.trimmed();
    const VisualizationConfig definition = config.withSourceTable(sourceTableName)
                                               .withTitle(titled            ? config.title
                                                          : given.isEmpty() ? std::nullopt
                                                                            : std::optional(visualizationName));
    VisualizationRecord record = VisualizationRecord::fromConfig(
        definition, visualizationId, sourceTableId, sourceTableName, creationSource, createdDate, modifiedDate);
    record.name = given.isEmpty() ? definition.resolvedTitle() : given;
    return record;
}

void VisualizationRepository::ensureSchema(DuckDbManager &manager) { ensureVisualizationsTableSchema(manager); }

std::optional<VisualizationRecord> VisualizationRepository::loadById(DuckDbManager &manager,
                                                                     const QString &visualizationId) {
    ensureSchema(manager);
    const ResultRows rows = manager.query(
        QStringLiteral(
            "SELECT viz_json, created_at, updated_at FROM kto_meta.visualizations WHERE visualization_id = ?"),
        {visualizationId});
    if (rows.isEmpty())
        return std::nullopt;
    const QVariant text = rows.first().value(QStringLiteral("viz_json"));
    const Json object = Json::parse(toStd(text.isNull() ? QStringLiteral("{}") : text.toString()), nullptr, false);
    if (object.is_discarded())
        throw std::runtime_error("FormatException: viz_json of visualization " + toStd(visualizationId) +
                                 " is not valid JSON");
    if (!object.is_object())
        return std::nullopt;
    VisualizationRecord record = VisualizationRecord::fromJson(object);
    if (!record.createdDate)
        record.createdDate = columnDate(rows.first(), QStringLiteral("created_at"));
    if (!record.modifiedDate)
        record.modifiedDate = columnDate(rows.first(), QStringLiteral("updated_at"));
    return record;
}

void VisualizationRepository::insert(DuckDbManager &manager, const VisualizationRecord &record) {
    ensureSchema(manager);
    manager.execute(
        QStringLiteral("INSERT INTO kto_meta.visualizations (visualization_id, name, chart_type, viz_json, "
                       "created_at, updated_at) VALUES (?, ?, ?, ?, now(), now())"),
        {record.visualizationId, record.name, visualizationChartTypeId(record.chartType), dumpJson(record.toJson())});
}

void VisualizationRepository::update(DuckDbManager &manager, const VisualizationRecord &record) {
    ensureSchema(manager);
    manager.execute(
        QStringLiteral("UPDATE kto_meta.visualizations SET name = ?, chart_type = ?, viz_json = ?, "
                       "updated_at = now() WHERE visualization_id = ?"),
        {record.name, visualizationChartTypeId(record.chartType), dumpJson(record.toJson()), record.visualizationId});
}

void VisualizationRepository::remove(DuckDbManager &manager, const QString &visualizationId) {
    ensureSchema(manager);
    manager.execute(QStringLiteral("DELETE FROM kto_meta.visualizations WHERE visualization_id = ?"),
                    {visualizationId});
}

QList<VisualizationSummary> VisualizationRepository::listSummaries(DuckDbManager &manager) {
    QList<VisualizationSummary> summaries;
    if (!ensureVisualizationsTableSchema(manager))
        return summaries;
    for (const ResultRow &row : manager.query(
             QStringLiteral("SELECT visualization_id, name, chart_type, updated_at FROM kto_meta.visualizations"))) {
        const QVariant type = row.value(QStringLiteral("chart_type"));
        const QVariant updated = row.value(QStringLiteral("updated_at"));
        summaries.append({row.value(QStringLiteral("visualization_id")).toString(),
                          row.value(QStringLiteral("name")).toString(),
                          type.isNull() ? QStringLiteral("pie") : type.toString(),
                          updated.isNull() ? std::nullopt : std::optional(updated.toString())});
    }
    return summaries;
}

bool VisualizationRepository::nameExists(DuckDbManager &manager, const QString &name, const QString &excludingId) {
    ensureSchema(manager);
    QString sql = QStringLiteral("SELECT visualization_id FROM kto_meta.visualizations WHERE lower(name) = lower(?)");
    QVariantList params{name.trimmed()};
    if (!excludingId.isEmpty()) {
        sql += QStringLiteral(" AND visualization_id <> ?");
        params.append(excludingId);
    }
    return !manager.query(sql, params).isEmpty();
}

void VisualizationRepository::rename(DuckDbManager &manager, const QString &newName, const QString &visualizationId) {
    std::optional<VisualizationRecord> record = loadById(manager, visualizationId);
    if (!record)
        throw std::logic_error("Visualization not found.");
    record->name = newName.trimmed();
    record->title = newName.trimmed();
    record->modifiedDate = QDateTime::currentDateTimeUtc();
    update(manager, *record);
}

bool VisualizationRepository::tableExists(DuckDbManager &manager, const QString &tableName) {
    try {
        manager.query(QStringLiteral("SELECT 1 FROM ") + quoteTableName(tableName) + QStringLiteral(" LIMIT 0"));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<VisualizationRecord> VisualizationRepository::duplicate(DuckDbManager &manager,
                                                                      const QString &visualizationId) {
    std::optional<VisualizationRecord> record = loadById(manager, visualizationId);
    if (!record)
        return std::nullopt;
    QStringList names;
    for (const VisualizationSummary &summary : listSummaries(manager))
        if (!summary.name.isEmpty())
            names.append(summary.name);
    const QString name = nextKtoVersionedDuplicateName(record->name, names);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    record->visualizationId = QString::number(now.toMSecsSinceEpoch());
    record->name = name;
    record->title = name;
    record->createdDate = now;
    record->modifiedDate = now;
    insert(manager, *record);
    return record;
}

} // namespace kto
