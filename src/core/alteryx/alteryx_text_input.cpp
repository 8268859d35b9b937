#include "alteryx/alteryx_text_input.h"

#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "text/json.h"
#include "text/sql_quoting.h"
#include "text/sql_text.h"

#include <QRegularExpression>

namespace kto {

namespace {

QStringList cellsIn(const QString &text) {
    static const QRegularExpression cell(QStringLiteral("<c\\b[^>]*>([\\s\\S]*?)</c>"),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList cells;
    auto it = cell.globalMatch(text);
    while (it.hasNext())
        cells.append(AlteryxFieldSanitize::unwrapCdata(AlteryxFieldSanitize::decodeXmlEntities(it.next().captured(1))));
    return cells;
}

// A JSON value in its text form, a JSON null as "null".
QString cellText(const Json &value) { return value.is_null() ? QStringLiteral("null") : jsonValueText(value); }

QString flowToken(const QString &flowName) { return alteryx_config::sanitizeTableToken(flowName); }

bool hasTextInputJson(const Json &task) {
    return task.is_object() && !jsonString(task, "alteryxTextInputJson").trimmed().isEmpty();
}

} // namespace

AlteryxTextInputTable AlteryxTextInputTable::fromConfigurationXml(const std::optional<QString> &config,
                                                                  const QString &annotation) {
    AlteryxTextInputTable table;
    table.annotation = annotation;
    if (!config || config->isEmpty())
        return table;
    for (const QString &name : alteryx_config::firstGroups(config, QStringLiteral("<Field\\s+name=\"([^\"]+)\"")))
        table.columns.append(AlteryxFieldSanitize::fieldName(name));
    for (const QString &row : alteryx_config::firstGroups(config, QStringLiteral("<r\\b[^>]*>([\\s\\S]*?)</r>"))) {
        const QStringList cells = cellsIn(row);
        if (!cells.isEmpty())
            table.rows.append(cells);
    }
    if (table.rows.isEmpty() && table.columns.size() <= 1)
        for (const QString &cell : cellsIn(*config))
            table.rows.append({cell});
    if (table.columns.isEmpty() && !table.rows.isEmpty()) {
        qsizetype width = 0;
        for (const QStringList &row : table.rows)
            width = std::max(width, row.size());
        for (qsizetype i = 0; i < width; ++i)
            table.columns.append(i == 0 ? QStringLiteral("Field") : QStringLiteral("Field_%1").arg(i + 1));
    }
    return table;
}

AlteryxTextInputTable parseAlteryxTextInput(const AlteryxToolNode &tool) {
    return AlteryxTextInputTable::fromConfigurationXml(tool.configXml, tool.annotation);
}

Json AlteryxTextInputTable::toJson() const {
    Json json = Json::object();
    Json columnList = Json::array();
    for (const QString &column : columns)
        columnList.push_back(toStd(column));
    json["columns"] = columnList;
    Json rowList = Json::array();
    for (const QStringList &row : rows) {
        Json cells = Json::array();
        for (const QString &cell : row)
            cells.push_back(toStd(cell));
        rowList.push_back(cells);
    }
    json["rows"] = rowList;
    if (!annotation.isEmpty())
        json["annotation"] = toStd(annotation);
    return json;
}

QString AlteryxTextInputTable::toJsonString() const { return dumpJson(toJson()); }

AlteryxTextInputTable AlteryxTextInputTable::fromJson(const Json &json) {
    AlteryxTextInputTable table;
    if (!json.is_object())
        return table;
    if (auto it = json.find("columns"); it != json.end() && it->is_array())
        for (const Json &column : *it)
            table.columns.append(AlteryxFieldSanitize::fieldName(jsonValueText(column)));
    if (auto it = json.find("rows"); it != json.end() && it->is_array())
        for (const Json &row : *it) {
            if (!row.is_array())
                continue;
            QStringList cells;
            for (const Json &cell : row)
                cells.append(cellText(cell));
            table.rows.append(cells);
        }
    if (auto it = json.find("annotation"); it != json.end())
        table.annotation = jsonValueText(*it);
    return table;
}

AlteryxTextInputTable AlteryxTextInputTable::fromJsonString(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return {};
    const Json json = parseJson(*text);
    return json.is_object() ? fromJson(json) : AlteryxTextInputTable{};
}

QList<AclField> AlteryxTextInputTable::toAclFields() const {
    QList<AclField> fields;
    for (qsizetype i = 0; i < columns.size(); ++i)
        fields.append(AclField(columns[i], QStringLiteral("ASCII"), i + 1, 255, std::nullopt, QStringLiteral("ASCII")));
    return fields;
}

QString AlteryxTextInputTable::buildCreateTableSql(const QString &tableName) const {
    const QStringList names = columns.isEmpty() ? QStringList{QStringLiteral("Field")} : columns;
    const QString columnList = quoteFieldNames(names).join(QStringLiteral(", "));
    const QString head =
        QStringLiteral("CREATE OR REPLACE TABLE ") + quoteTableName(tableName) + QStringLiteral(" AS\n");
    if (rows.isEmpty()) {
        QStringList nulls;
        for (qsizetype i = 0; i < names.size(); ++i)
            nulls.append(QStringLiteral("NULL"));
        return head + QStringLiteral("SELECT * FROM (VALUES (") + nulls.join(QStringLiteral(", ")) +
               QStringLiteral(")) AS t(") + columnList + QStringLiteral(")\nWHERE 1 = 0;");
    }
    QStringList lines;
    for (const QStringList &row : rows) {
        QStringList values;
        for (qsizetype i = 0; i < names.size(); ++i)
            values.append(duckDbSqlStringLiteral(i < row.size() ? row[i] : QString()));
        lines.append(QStringLiteral("  (") + values.join(QStringLiteral(", ")) + u')');
    }
    return head + QStringLiteral("SELECT * FROM (VALUES\n") + lines.join(QStringLiteral(",\n")) +
           QStringLiteral("\n) AS t(") + columnList + QStringLiteral(");");
}

QString alteryxTextInputTableName(const QString &flowName, const QString &taskId) {
    return taskId + u'_' + flowToken(flowName);
}

QList<AlteryxTextInputStatement> textInputCreateStatements(const Json &flow) {
    QList<AlteryxTextInputStatement> statements;
    const auto tasks = flow.is_object() ? flow.find("tasks") : flow.end();
    if (!flow.is_object() || tasks == flow.end() || !tasks->is_array())
        return statements;
    for (const Json &task : *tasks) {
        if (!hasTextInputJson(task))
            continue;
        const QString taskId = jsonValueText(task.value("id", Json()));
        QString tableName = jsonString(task, "outputTableName").trimmed();
        if (tableName.isEmpty())
            tableName = jsonString(task, "inputData").trimmed();
        if (tableName.isEmpty())
            tableName = taskId;
        const auto table = AlteryxTextInputTable::fromJsonString(jsonString(task, "alteryxTextInputJson"));
        statements.append({table.buildCreateTableSql(tableName), tableName, taskId});
    }
    return statements;
}

void applyFlowScopedTextInputTableNames(Json &flow, const QString &flowName) {
    if (!flow.is_object() || !flow.contains("tasks") || !flow["tasks"].is_array())
        return;
    for (Json &task : flow["tasks"]) {
        if (!hasTextInputJson(task))
            continue;
        const QString taskId = jsonValueText(task.value("id", Json()));
        if (taskId.isEmpty())
            continue;
        const std::string name = toStd(alteryxTextInputTableName(flowName, taskId));
        task["inputData"] = name;
        task["outputTableName"] = name;
    }
}

} // namespace kto
