#include "alteryx/alteryx_text_input.h"

#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "text/json.h"
#include "text/sql_quoting.h"
#include "text/sql_text.h"

#include <QRegularExpression>
#include <QSet>

namespace kto {

namespace {

namespace cfg = alteryx_config;

// The cells of a row, each its text as written, blanks at either end included.
QStringList cellsIn(const cfg::Element *row) {
    QStringList cells;
    for (const cfg::Element *cell : row->children(QStringLiteral("c")))
        cells.append(cell->untrimmedText());
    return cells;
}

// The typed columns' field names and Alteryx types: the <Fields> list names the columns; the MetaInfo's
// <RecordInfo> repeats them with their types. Without a <Fields> list the record names the columns. A
// type declared on any other field element of the tool counts where the record gives none.
struct ColumnsOfConfig {
    QStringList names;
    QHash<QString, QString> typeOf;
};

ColumnsOfConfig columnsOf(const cfg::Element *tree) {
    const cfg::Element *fields = tree->element(QStringLiteral("Fields"));
    const cfg::Element *record = tree->element(QStringLiteral("RecordInfo"));
    const QString field = QStringLiteral("Field");
    ColumnsOfConfig columns;
    const cfg::Element *listed = fields ? fields : record ? record : tree;
    for (const QHash<QString, QString> &attributes : cfg::elementAttributes(listed, field))
        if (const QString name = attributes.value(QStringLiteral("name")); !name.isEmpty())
            columns.names.append(AlteryxFieldSanitize::fieldName(name));
    for (const cfg::Element *block : {record, tree})
        for (const QHash<QString, QString> &attributes : cfg::elementAttributes(block, field)) {
            const QString name = AlteryxFieldSanitize::fieldName(attributes.value(QStringLiteral("name")));
            const QString type = attributes.value(QStringLiteral("type")).trimmed();
            if (!attributes.value(QStringLiteral("name")).isEmpty() && !type.isEmpty() &&
                !columns.typeOf.contains(name))
                columns.typeOf.insert(name, type);
        }
    return columns;
}

// The engine type a typed column's values are cast to; empty for text (and for types kept as text).
QString sqlTypeOf(const QString &alteryxType) {
    const QString type = alteryxType.trimmed().toLower();
    if (type == QLatin1String("bool") || type == QLatin1String("boolean"))
        return QStringLiteral("BOOLEAN");
    if (type == QLatin1String("byte") || type.startsWith(QLatin1String("int")))
        return QStringLiteral("BIGINT");
    if (type == QLatin1String("fixeddecimal") || type == QLatin1String("float") || type == QLatin1String("double"))
        return QStringLiteral("DOUBLE");
    if (type == QLatin1String("date"))
        return QStringLiteral("DATE");
    if (type == QLatin1String("datetime"))
        return QStringLiteral("TIMESTAMP");
    return {};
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
    const auto tree = cfg::treeOf(config);
    if (!tree)
        return table;
    const ColumnsOfConfig columns = columnsOf(tree.get());
    table.columns = columns.names;
    if (!columns.typeOf.isEmpty())
        for (const QString &name : table.columns)
            table.types.append(columns.typeOf.value(name));
    for (const cfg::Element *row : tree->elements(QStringLiteral("r")))
        if (const QStringList cells = cellsIn(row); !cells.isEmpty())
            table.rows.append(cells);
    if (table.rows.isEmpty() && table.columns.size() <= 1)
        for (const cfg::Element *cell : tree->elements(QStringLiteral("c")))
            table.rows.append({cell->untrimmedText()});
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
    AlteryxTextInputTable table = AlteryxTextInputTable::fromConfigurationXml(tool.configXml, tool.annotation);
    table.name = tool.ownName;
    return table;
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
    if (!types.isEmpty()) {
        Json typeList = Json::array();
        for (const QString &type : types)
            typeList.push_back(toStd(type));
        json["types"] = typeList;
    }
    if (!annotation.isEmpty())
        json["annotation"] = toStd(annotation);
    if (!name.isEmpty())
        json["name"] = toStd(name);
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
    if (auto it = json.find("name"); it != json.end())
        table.name = jsonValueText(*it);
    if (auto it = json.find("types"); it != json.end() && it->is_array())
        for (const Json &type : *it)
            table.types.append(type.is_string() ? jsonValueText(type) : QString());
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
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString sqlType = sqlTypeOf(types.value(i));
        fields.append(sqlType.isEmpty() ? AclField(columns[i], QStringLiteral("ASCII"), i + 1, 255, std::nullopt,
                                                   QStringLiteral("ASCII"))
                                        : alteryx_config::metaToAclField(columns[i], types.value(i), int(i)));
    }
    return fields;
}

QString AlteryxTextInputTable::buildCreateTableSql(const QString &tableName) const {
    const QStringList names = columns.isEmpty() ? QStringList{QStringLiteral("Field")} : columns;
    const QString columnList = quoteFieldNames(names).join(QStringLiteral(", "));
    const QString head =
        QStringLiteral("CREATE OR REPLACE TABLE ") + quoteTableName(tableName) + QStringLiteral(" AS\n");
    if (rows.isEmpty()) {
        QStringList nulls;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString type = sqlTypeOf(types.value(i));
            nulls.append(type.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("CAST(NULL AS ") + type + u')');
        }
        return head + QStringLiteral("SELECT * FROM (VALUES (") + nulls.join(QStringLiteral(", ")) +
               QStringLiteral(")) AS t(") + columnList + QStringLiteral(")\nWHERE 1 = 0;");
    }
    QStringList lines;
    for (const QStringList &row : rows) {
        QStringList values;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString value = i < row.size() ? row[i] : QString();
            const QString type = sqlTypeOf(types.value(i));
            if (type.isEmpty())
                values.append(duckDbSqlStringLiteral(value));
            else
                values.append(QStringLiteral("TRY_CAST(") +
                              (value.trimmed().isEmpty() ? QStringLiteral("NULL") : duckDbSqlStringLiteral(value)) +
                              QStringLiteral(" AS ") + type + u')');
        }
        lines.append(QStringLiteral("  (") + values.join(QStringLiteral(", ")) + u')');
    }
    return head + QStringLiteral("SELECT * FROM (VALUES\n") + lines.join(QStringLiteral(",\n")) +
           QStringLiteral("\n) AS t(") + columnList + QStringLiteral(");");
}

QList<AlteryxTextInputTable::TypedColumn> AlteryxTextInputTable::typedColumns() const {
    QList<TypedColumn> typed;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (sqlTypeOf(types.value(i)).isEmpty())
            continue;
        const auto filled = std::count_if(rows.begin(), rows.end(), [i](const QStringList &row) {
            return i < row.size() && !row[i].trimmed().isEmpty();
        });
        typed.append({columns[i], types.value(i), static_cast<int>(filled)});
    }
    return typed;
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
        statements.append({table.buildCreateTableSql(tableName), tableName, taskId, table.typedColumns()});
    }
    return statements;
}

void applyFlowScopedTextInputTableNames(Json &flow, const QString &flowName, const QStringList &takenNames) {
    if (!flow.is_object() || !flow.contains("tasks") || !flow["tasks"].is_array())
        return;
    QSet<QString> taken;
    for (const QString &name : takenNames)
        taken.insert(name.toLower());
    for (Json &task : flow["tasks"]) {
        if (!hasTextInputJson(task))
            continue;
        const QString taskId = jsonValueText(task.value("id", Json()));
        if (taskId.isEmpty())
            continue;
        const QString own =
            AlteryxTextInputTable::fromJsonString(jsonString(task, "alteryxTextInputJson")).name.trimmed();
        const QString base =
            own.isEmpty() ? alteryxTextInputTableName(flowName, taskId) : alteryx_config::sanitizeTableToken(own);
        QString name = base;
        for (int n = 2; taken.contains(name.toLower()); ++n)
            name = base + QStringLiteral("_%1").arg(n);
        taken.insert(name.toLower());
        task["inputData"] = toStd(name);
        task["outputTableName"] = toStd(name);
    }
}

} // namespace kto
