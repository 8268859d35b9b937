#include "viewer/quick_view_loaders.h"

#include "acl/acl_project_parser.h"
#include "macros/macro_store.h"
#include "model/task/task_type_info.h"
#include "project/duckdb_manager.h"
#include "project/result_row.h"
#include "text/json.h"

#include <QHash>
#include <algorithm>

namespace kto {

namespace {

QString quoted(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// Opens the project for one read when it is not the open one, and closes it again whatever happens.
template <typename F>
auto withProject(DuckDbManager &database, const QString &path, F &&read) {
    const bool opened = database.ensureOpen(path);
    try {
        auto result = read();
        if (opened)
            database.closeProject();
        return result;
    } catch (...) {
        if (opened)
            database.closeProject();
        throw;
    }
}

QString textOf(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? QString() : jsonValueText(*it);
}

double coordinate(const Json &position, const char *key) {
    const auto it = position.find(key);
    if (it == position.end() || it->is_null())
        return 0;
    if (!it->is_number())
        throw std::runtime_error(std::string("type must be number, but is ") + it->type_name());
    return it->get<double>();
}

QString firstPresent(const Json &object, std::initializer_list<const char *> keys) {
    for (const char *key : keys)
        if (object.contains(key) && !object.at(key).is_null())
            return jsonValueText(object.at(key));
    return {};
}

} // namespace

QuickViewGraph QuickViewGraph::fromWorkflowJson(const Json &json, const QString &fallbackTitle) {
    QuickViewGraph graph;
    const QString named =
        (json.is_object() && json.contains("workflowName") ? textOf(json, "workflowName") : fallbackTitle).trimmed();
    graph.title = named.isEmpty() ? fallbackTitle : named;
    QHash<QString, qsizetype> index;
    if (json.is_object() && json.contains("tasks") && json.at("tasks").is_array())
        for (const Json &task : json.at("tasks")) {
            if (!task.is_object())
                continue;
            QuickViewNode node;
            node.id = textOf(task, "id");
            if (node.id.isEmpty())
                continue;
            node.type = textOf(task, "type");
            if (node.type.isEmpty())
                node.type = QStringLiteral("Comments");
            node.name = textOf(task, "name");
            if (node.name.isEmpty())
                node.name = node.type;
            node.inputData = textOf(task, "inputData");
            node.filter = textOf(task, "filter");
            node.exportFilename = textOf(task, "exportFilename");
            node.outputTableName = textOf(task, "outputTableName");
            if (task.contains("position") && task.at("position").is_object())
                node.position = QPointF(coordinate(task.at("position"), "x"), coordinate(task.at("position"), "y"));
            node.color = TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString(node.type)).color | 0xFF000000u;
            index.insert(node.id, graph.nodes.size()); // a later task of the same id wins the index
            graph.nodes.append(node);
        }
    if (json.is_object() && json.contains("connections") && json.at("connections").is_array())
        for (const Json &connection : json.at("connections")) {
            if (!connection.is_object())
                continue;
            const QString source = firstPresent(connection, {"sourceTaskId", "fromTaskId", "from"});
            const QString target = firstPresent(connection, {"targetTaskId", "toTaskId", "to"});
            if (source.isEmpty() || target.isEmpty() || !index.contains(source) || !index.contains(target))
                continue;
            graph.connections.append({source, target, graph.nodes.at(index.value(source)).color});
            graph.nodes[index.value(target)].inputConnections.append(source);
        }
    return graph;
}

QSizeF QuickViewGraph::contentExtent() const {
    if (nodes.isEmpty())
        return {344, 224};
    double width = 0, height = 0;
    for (const QuickViewNode &node : nodes) {
        width = std::max(width, node.position.x() + 156);
        height = std::max(height, node.position.y() + 140);
    }
    return {width + 24, height + 24};
}

namespace QuickViewLoaders {

QuickViewGraph loadKoFlow(DuckDbManager &database, const QString &path, const QString &flowId,
                          const QString &flowName) {
    const QString id = flowId.trimmed(), name = flowName.trimmed();
    if (id.isEmpty() && name.isEmpty())
        throw QuickViewLoadException(QStringLiteral("No flow selected to view."));
    return withProject(database, path, [&] {
        const ResultRows rows =
            id.isEmpty() ? database.query(QStringLiteral("SELECT name, flow_json FROM kto_meta.flows WHERE name = ? "
                                                         "ORDER BY updated_at DESC"),
                                          {name})
                         : database.query(QStringLiteral("SELECT name, flow_json FROM kto_meta.flows WHERE flow_id = ? "
                                                         "LIMIT 1"),
                                          {id});
        if (id.isEmpty() && rows.size() > 1)
            throw QuickViewLoadException(QStringLiteral("Multiple flows named ") + quoted(name) +
                                         QStringLiteral(". Open the Do Flow editor and pick a specific flow."));
        if (rows.isEmpty())
            throw QuickViewLoadException(id.isEmpty()
                                             ? QStringLiteral("Flow not found: ") + quoted(name) + QLatin1Char('.')
                                             : QStringLiteral("Flow not found (id: ") + id + QStringLiteral(")."));
        const QVariant stored = rows.first().value(QStringLiteral("name"));
        QString title = (stored.isNull() ? name : stored.toString()).trimmed();
        if (title.isEmpty())
            title = QStringLiteral("Flow");
        const QVariant text = rows.first().value(QStringLiteral("flow_json"));
        const Json json = Json::parse(toStd(text.isNull() ? QStringLiteral("{}") : text.toString()));
        if (!json.is_object())
            throw QuickViewLoadException(QStringLiteral("Flow JSON is invalid."));
        return QuickViewGraph::fromWorkflowJson(json, title);
    });
}

QuickViewGraph loadMacro(DuckDbManager &database, const QString &path, const QString &macroId, const QString &name) {
    const QString id = macroId.trimmed();
    if (id.isEmpty())
        throw QuickViewLoadException(QStringLiteral("No macro selected to view."));
    return withProject(database, path, [&] {
        const std::optional<MacroRecord> macro = MacroStore::getById(database, id);
        if (!macro)
            throw QuickViewLoadException(QStringLiteral("Macro not found (id: ") + id + QStringLiteral(")."));
        const Json json = Json::parse(toStd(macro->flowJson.isEmpty() ? QStringLiteral("{}") : macro->flowJson));
        if (!json.is_object())
            throw QuickViewLoadException(QStringLiteral("Macro JSON is invalid."));
        QString title = macro->name.trimmed();
        if (title.isEmpty())
            title = name.trimmed();
        if (title.isEmpty())
            title = QStringLiteral("Macro");
        return QuickViewGraph::fromWorkflowJson(json, title);
    });
}

QuickViewGraph loadAclFlow(const QString &aclProjectPath, const QString &flowName) {
    const QString name = flowName.trimmed();
    if (name.isEmpty())
        throw QuickViewLoadException(QStringLiteral("No flow selected to view."));
    const std::optional<QString> stored = AclProjectParser::getFlowJson(aclProjectPath, name);
    if (!stored || stored->trimmed().isEmpty())
        throw QuickViewLoadException(QStringLiteral("Flow not found: ") + quoted(name) + QLatin1Char('.'));
    return QuickViewGraph::fromWorkflowJson(AclProjectParser::decodeFlowJsonString(*stored), name);
}

QuickViewScript loadKoScript(DuckDbManager &database, const QString &path, const QString &scriptId,
                             const QString &name) {
    const QString id = scriptId.trimmed(), trimmed = name.trimmed();
    if (id.isEmpty() && trimmed.isEmpty())
        throw QuickViewLoadException(QStringLiteral("No script selected to view."));
    return withProject(database, path, [&] {
        const ResultRows rows =
            id.isEmpty()
                ? database.query(QStringLiteral("SELECT name, body FROM kto_meta.sql_scripts WHERE name = ? LIMIT 1"),
                                 {trimmed})
                : database.query(QStringLiteral("SELECT name, body FROM kto_meta.sql_scripts WHERE script_id = ? "
                                                "LIMIT 1"),
                                 {id});
        if (rows.isEmpty())
            throw QuickViewLoadException(id.isEmpty()
                                             ? QStringLiteral("Script not found: ") + quoted(trimmed) + QLatin1Char('.')
                                             : QStringLiteral("Script not found (id: ") + id + QStringLiteral(")."));
        const QVariant stored = rows.first().value(QStringLiteral("name"));
        QuickViewScript script;
        script.title = (stored.isNull() ? name : stored.toString()).trimmed();
        if (script.title.isEmpty())
            script.title = QStringLiteral("SQL Script");
        const QVariant body = rows.first().value(QStringLiteral("body"));
        script.body = body.isNull() ? QString() : body.toString();
        return script;
    });
}

QuickViewScript loadAclScript(const QString &aclProjectPath, const QString &scriptName) {
    const QString name = scriptName.trimmed();
    if (name.isEmpty())
        throw QuickViewLoadException(QStringLiteral("No script selected to view."));
    const std::optional<QString> content = AclProjectParser::getScriptContent(aclProjectPath, name);
    if (!content)
        throw QuickViewLoadException(QStringLiteral("Script not found: ") + quoted(name) + QLatin1Char('.'));
    return {*content, name};
}

} // namespace QuickViewLoaders

namespace QuickViewLayout {

QSizeF dialogSizeFor(QSizeF content, QSizeF window) {
    const double maxWidth = 0.92 * (window.width() - 180 - 16);
    const double maxHeight = 0.92 * (window.height() - 84 - 44 - 16);
    const double minWidth = std::min(520.0, maxWidth), minHeight = std::min(360.0, maxHeight);
    return {std::clamp(content.width() + 48, minWidth, std::max(minWidth, maxWidth)),
            std::clamp(content.height() + 160, minHeight, std::max(minHeight, maxHeight))};
}

QSizeF scriptContentSize(const QString &body, QSizeF window) {
    QString text = body;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    qsizetype lines = text.isEmpty() ? 0 : text.count(QLatin1Char('\n')) + 1;
    if (text.endsWith(QLatin1Char('\n')))
        --lines; // a final line break adds no line
    return {(window.width() - 196) / 2.0, std::clamp(18.0 * double(lines) + 220, 280.0, 900.0)};
}

QString cardDetailLine(const QuickViewNode &node) {
    const QString &type = node.type;
    QString line;
    if (type == QLatin1String("Open Table") || type == QLatin1String("Do SCRIPT") ||
        type == QLatin1String("External Script"))
        line = node.inputData;
    else if (type == QLatin1String("Extract Data"))
        line = node.filter.trimmed().isEmpty() ? QString() : QStringLiteral("Filter: ") + node.filter;
    else if (type == QLatin1String("Export Data") || type == QLatin1String("Export to Excel"))
        line = node.exportFilename;
    else if (type == QLatin1String("Export to PNG"))
        line = QString(node.inputData.trimmed())
                   .replace(QLatin1Char('\\'), QLatin1Char('/'))
                   .split(QLatin1Char('/'))
                   .last();
    return line.trimmed().isEmpty() ? QString() : line;
}

bool cardShowsOutput(const QString &type) {
    static const QStringList without = {"Do SCRIPT",           "External Script", "Export Data",   "Export to Excel",
                                        "Export to Delimited", "Export to PNG",   "Visualization", "Import Data"};
    return !without.contains(type);
}

} // namespace QuickViewLayout

} // namespace kto
