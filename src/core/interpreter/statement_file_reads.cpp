#include "interpreter/statement_file_reads.h"

#include "interpreter/engine_statement_reader.h"
#include "interpreter/sql_lexing.h"

#include <QRegularExpression>
#include <QSet>

namespace kto {

namespace {

// Table functions that read the files their first argument names (a path, a glob or a list of them).
const QSet<QString> &fileReaders() {
    static const QSet<QString> names{"read_csv",
                                     "read_csv_auto",
                                     "sniff_csv",
                                     "read_json",
                                     "read_json_auto",
                                     "read_json_objects",
                                     "read_json_objects_auto",
                                     "read_ndjson",
                                     "read_ndjson_auto",
                                     "read_ndjson_objects",
                                     "read_parquet",
                                     "parquet_scan",
                                     "parquet_metadata",
                                     "parquet_schema",
                                     "parquet_file_metadata",
                                     "parquet_kv_metadata",
                                     "parquet_bloom_probe",
                                     "read_text",
                                     "read_blob",
                                     "glob",
                                     "read_xlsx"};
    return names;
}

// Table functions that read no file: they compute rows, or describe the open database.
bool readsNoFile(const QString &name) {
    static const QSet<QString> names{"range",     "generate_series", "unnest",    "json_each",
                                     "json_tree", "repeat",          "repeat_row"};
    return names.contains(name) || name.startsWith(QLatin1String("duckdb_")) ||
           name.startsWith(QLatin1String("pragma_"));
}

// A name where a table stands that the engine would read as a file when no table has it.
bool looksLikeFile(const QString &name) {
    static const QRegularExpression fileLike(QStringLiteral("[/\\\\*~:]|\\.[A-Za-z0-9]+$"));
    return fileLike.match(name).hasMatch();
}

// A text field of a tree node; "" where the node has none or holds something else under the key.
std::string field(const Json &node, const char *key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<QString> constantText(const Json &node) {
    if (!node.is_object() || field(node, "class") != "CONSTANT")
        return std::nullopt;
    const auto value = node.find("value");
    if (value == node.end() || !value->is_object() || field(*value, "value").empty())
        return std::nullopt;
    return QString::fromStdString(field(*value, "value"));
}

// The paths of a reader's first argument: one quoted text, or a list of them; none when it is anything
// else (a column, a variable, a concatenation), whose place the text does not say.
std::optional<QStringList> argumentPaths(const Json &function) {
    const auto children = function.find("children");
    if (children == function.end() || !children->is_array() || children->empty())
        return std::nullopt;
    const Json &first = children->at(0);
    if (const std::optional<QString> path = constantText(first))
        return QStringList{*path};
    if (!first.is_object() || field(first, "function_name") != "list_value" || !first.contains("children") ||
        !first["children"].is_array())
        return std::nullopt;
    QStringList paths;
    for (const Json &item : first["children"]) {
        const std::optional<QString> path = constantText(item);
        if (!path)
            return std::nullopt;
        paths << *path;
    }
    return paths;
}

void walkTree(const Json &node, QList<StatementTableRead> &reads) {
    if (node.is_array()) {
        for (const Json &child : node)
            walkTree(child, reads);
        return;
    }
    if (!node.is_object())
        return;
    const std::string type = field(node, "type");
    if (type == "TABLE_FUNCTION" && node.contains("function") && node["function"].is_object()) {
        const Json &function = node["function"];
        const QString name = QString::fromStdString(field(function, "function_name")).toLower();
        if (fileReaders().contains(name))
            reads.append({StatementTableRead::Kind::fileFunction, name, argumentPaths(function)});
        else if (!readsNoFile(name))
            reads.append({StatementTableRead::Kind::otherFunction, name, std::nullopt});
    } else if (type == "BASE_TABLE") {
        const QString table = QString::fromStdString(field(node, "table_name"));
        if (field(node, "catalog_name").empty() && field(node, "schema_name").empty() && looksLikeFile(table))
            reads.append({StatementTableRead::Kind::fileAsTable, {}, QStringList{table}});
    }
    for (const auto &[key, child] : node.items())
        if (child.is_structured())
            walkTree(child, reads);
}

// Where the parenthesis group around `pos` closes, or the text's end.
int groupEnd(const QString &sql, int pos) {
    int depth = 0;
    while (pos < sql.size()) {
        const sql_lexing::Region region = sql_lexing::regionAt(sql, pos);
        if (region.kind != sql_lexing::RegionKind::None) {
            pos = region.end;
            continue;
        }
        if (sql[pos] == QLatin1Char('('))
            ++depth;
        else if (sql[pos] == QLatin1Char(')') && --depth < 0)
            return pos;
        ++pos;
    }
    return int(sql.size());
}

// Each stretch of the text that begins with a query's first word and reaches to the end of its
// parenthesis group; the engine's parser decides which of them are queries. A CALL's function is read
// as the query that selects from it.
QStringList queryCandidates(const QString &sql) {
    static const QSet<QString> queryWords{"SELECT", "WITH",    "FROM",      "VALUES",   "TABLE",
                                          "PIVOT",  "UNPIVOT", "SUMMARIZE", "DESCRIBE", "SHOW"};
    QStringList candidates;
    int covered = 0;
    int pos = 0;
    while (pos < sql.size()) {
        const sql_lexing::Region region = sql_lexing::regionAt(sql, pos);
        if (region.kind != sql_lexing::RegionKind::None) {
            pos = region.end;
            continue;
        }
        if (!sql_lexing::isIdentifierChar(sql[pos])) {
            ++pos;
            continue;
        }
        int end = pos;
        while (end < sql.size() && sql_lexing::isIdentifierChar(sql[end]))
            ++end;
        const QString word = sql.mid(pos, end - pos).toUpper();
        const bool call = word == QLatin1String("CALL");
        if (pos >= covered && (call || queryWords.contains(word))) {
            const int stop = groupEnd(sql, end);
            const QString candidate =
                call ? QStringLiteral("FROM ") + sql.mid(end, stop - end) : sql.mid(pos, stop - pos);
            if (!engineQueryTree(candidate).is_null()) {
                candidates << candidate;
                covered = stop;
            }
        }
        pos = end;
    }
    return candidates;
}

} // namespace

QList<StatementTableRead> statementTableReads(const QString &sql) {
    QList<StatementTableRead> reads;
    for (const QString &query : queryCandidates(sql))
        walkTree(engineQueryTree(query), reads);
    return reads;
}

bool readsJson(const QString &function) {
    return function.startsWith(QLatin1String("read_json")) || function.startsWith(QLatin1String("read_ndjson"));
}

} // namespace kto
