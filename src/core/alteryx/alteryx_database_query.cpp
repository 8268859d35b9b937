#include "alteryx/alteryx_database_query.h"

#include "interpreter/engine_statement_reader.h"
#include "interpreter/sql_lexing.h"

namespace kto::alteryx_mappings {

namespace {

std::string textOf(const Json &node, const char *key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isEmptyOrNull(const Json &node, const char *key) {
    const auto it = node.find(key);
    return it == node.end() || it->is_null() || (it->is_array() && it->empty()) ||
           (it->is_object() && it->value("map", Json::array()).empty() && !it->contains("class"));
}

// Counts the tables the tree reads, and whether it holds anything that reads or runs more than a table.
void walk(const Json &node, int &tables, bool &other) {
    if (node.is_array()) {
        for (const Json &child : node)
            walk(child, tables, other);
        return;
    }
    if (!node.is_object())
        return;
    const std::string type = textOf(node, "type");
    if (type == "BASE_TABLE")
        ++tables;
    if (type == "TABLE_FUNCTION" || type == "SUBQUERY" || type == "JOIN" || textOf(node, "class") == "SUBQUERY")
        other = true;
    for (const auto &[key, child] : node.items())
        if (child.is_structured())
            walk(child, tables, other);
}

// The tree without the places in the text it was read from, which differ between two texts of one meaning.
Json withoutLocations(Json node) {
    if (node.is_object()) {
        node.erase("query_location");
        for (auto &[key, child] : node.items())
            child = withoutLocations(child);
    } else if (node.is_array()) {
        for (Json &child : node)
            child = withoutLocations(child);
    }
    return node;
}

const Json *selectNodeOf(const Json &tree) {
    if (!tree.is_object() || !tree.contains("statements") || tree["statements"].size() != 1)
        return nullptr;
    const Json &statement = tree["statements"][0];
    const auto node = statement.find("node");
    return node != statement.end() && node->is_object() && textOf(*node, "type") == "SELECT_NODE" ? &*node : nullptr;
}

// The text after the query's last WHERE outside quotes and comments; the caller checks it means that clause.
QString textAfterWhere(const QString &query) {
    qsizetype after = -1;
    for (int pos = 0; pos < query.size();) {
        const sql_lexing::Region region = sql_lexing::regionAt(query, pos);
        if (region.kind != sql_lexing::RegionKind::None) {
            pos = region.end;
            continue;
        }
        if (sql_lexing::isIdentifierChar(query[pos])) {
            int end = pos;
            while (end < query.size() && sql_lexing::isIdentifierChar(query[end]))
                ++end;
            if (query.mid(pos, end - pos).compare(QLatin1String("WHERE"), Qt::CaseInsensitive) == 0)
                after = end;
            pos = end;
            continue;
        }
        ++pos;
    }
    QString text = after < 0 ? QString() : query.mid(after).trimmed();
    while (text.endsWith(u';'))
        text.chop(1);
    return text.trimmed();
}

} // namespace

std::optional<QuerySelection> querySelection(const QString &query) {
    const Json tree = engineQueryTree(query);
    const Json *node = selectNodeOf(tree);
    if (!node)
        return std::nullopt;
    int tables = 0;
    bool other = false;
    walk(*node, tables, other);
    const Json &from = node->value("from_table", Json());
    if (tables != 1 || other || textOf(from, "type") != "BASE_TABLE" || !textOf(from, "alias").empty())
        return std::nullopt;
    for (const char *key : {"modifiers", "group_expressions", "having", "qualify", "sample"})
        if (!isEmptyOrNull(*node, key))
            return std::nullopt;
    if (const auto ctes = node->find("cte_map");
        ctes != node->end() && ctes->is_object() && !ctes->value("map", Json::array()).empty())
        return std::nullopt;
    if (const auto sets = node->find("group_sets"); sets != node->end() && sets->is_array() && !sets->empty())
        return std::nullopt;
    QuerySelection selection{QString::fromStdString(textOf(from, "table_name"))};
    for (const Json &item : node->value("select_list", Json::array())) {
        const std::string kind = textOf(item, "class");
        if (kind == "STAR" && item.value("exclude_list", Json::array()).empty() &&
            item.value("replace_list", Json::array()).empty() && textOf(item, "relation_name").empty() &&
            !item.value("columns", false) && node->value("select_list", Json::array()).size() == 1)
            continue;
        const Json &names = item.value("column_names", Json::array());
        if (kind != "COLUMN_REF" || names.empty() || !names.back().is_string())
            return std::nullopt;
        const QString name = QString::fromStdString(names.back().get<std::string>());
        const QString alias = QString::fromStdString(textOf(item, "alias"));
        if (!alias.isEmpty() && alias != name)
            return std::nullopt;
        selection.fields.append(name);
    }
    const Json &where = node->value("where_clause", Json());
    if (where.is_null())
        return selection;
    // The condition as the query writes it, taken only where the parser reads it as that very clause.
    const QString condition = textAfterWhere(query);
    if (condition.isEmpty() || !engineReadsOneExpression(condition))
        return std::nullopt;
    const Json checkTree = engineQueryTree(QStringLiteral("SELECT * FROM t WHERE ") + condition);
    const Json *check = selectNodeOf(checkTree);
    if (!check || withoutLocations(check->value("where_clause", Json())) != withoutLocations(where))
        return std::nullopt;
    selection.condition = condition;
    return selection;
}

} // namespace kto::alteryx_mappings
