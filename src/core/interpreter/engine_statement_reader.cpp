#include "interpreter/engine_statement_reader.h"

#include "engine/database.h"
#include "interpreter/sql_lexing.h"
#include "text/json.h"
#include "variables/task_variable_placeholder_resolver.h"

#include <QHash>
#include <QRegularExpression>
#include <mutex>
#include <optional>

namespace kto {

namespace {

struct ParserDatabase {
    // Preparing reaches the file system for some kinds (an EXPORT makes its folder when prepared): this
    // database reaches none, so reading a statement never leaves anything behind.
    ParserDatabase() { connection.execute(QStringLiteral("SET enable_external_access = false")); }

    Database database;
    Connection connection{database};
    std::mutex mutex;
    // Kept for every call: preparing the serializer costs about as much as running it.
    std::optional<PreparedStatement> serializer;
    // The serializer's verdict alone, read by the engine: a long query's tree is megabytes of text.
    std::optional<PreparedStatement> verdict;
    // Writes a tree back as SQL text, for the rewrite of divisions.
    std::optional<PreparedStatement> deserializer;
    // What the parser made of each expression: a flow's run checks the same formulas and filters again
    // and again, and each check costs two round trips through the serializer. Bounded, as the texts are
    // the user's.
    QHash<QString, bool> oneExpression;
    static constexpr qsizetype kRememberedExpressions = 1024;
};

ParserDatabase &parserDatabase() {
    static ParserDatabase instance;
    return instance;
}

// The serializer's reply for the text: its parse tree, or what it found wrong; null when it gave none.
Json serializerReply(ParserDatabase &parser, const QString &sql) {
    try {
        // The serializer parses without binding and accepts nothing but query statements.
        if (!parser.serializer)
            parser.serializer.emplace(
                parser.connection.prepare(QStringLiteral("SELECT json_serialize_sql(?::VARCHAR)")));
        parser.serializer->bind(1, sql);
        const Result result = parser.serializer->execute();
        if (result.rowCount() != 1)
            return nullptr;
        Json reply = parseJson(result.text(0, 0));
        return reply.is_object() ? reply : Json(nullptr);
    } catch (const std::exception &) {
        return nullptr;
    }
}

bool isParsedTree(const Json &reply) { return reply.is_object() && reply.value("error", true) == false; }

// What the serializer makes of a text, with or without its tree.
enum class QueryVerdict { queries, tooDeep, other };

QueryVerdict serializerVerdict(ParserDatabase &parser, const QString &sql) {
    try {
        if (!parser.verdict)
            parser.verdict.emplace(parser.connection.prepare(QStringLiteral(
                "SELECT r->>'error', r->>'error_message' FROM (SELECT json_serialize_sql(?::VARCHAR) AS r)")));
        parser.verdict->bind(1, sql);
        const Result result = parser.verdict->execute();
        if (result.rowCount() != 1)
            return QueryVerdict::other;
        if (result.text(0, 0) == QLatin1String("false"))
            return QueryVerdict::queries;
        return result.text(0, 1).startsWith(QLatin1String("Max expression depth limit")) ? QueryVerdict::tooDeep
                                                                                         : QueryVerdict::other;
    } catch (const std::exception &) {
        return QueryVerdict::other;
    }
}

// The serializer parses with the engine's default depth, one level per operand of a chain of set
// operations, so a UNION of a thousand SELECTs is too deep for it as a whole.
bool isDepthRefusal(const Json &reply) {
    return reply.is_object() && reply.value("error", false) == true &&
           QString::fromStdString(reply.value("error_message", std::string()))
               .startsWith(QLatin1String("Max expression depth limit"));
}

// The word at `pos` in upper case when it is one, and where it ends.
std::pair<QString, int> wordAt(const QString &sql, int pos) {
    int end = pos;
    while (end < sql.size() && sql_lexing::isIdentifierChar(sql[end]))
        ++end;
    return {sql.mid(pos, end - pos).toUpper(), end};
}

// Past white space and comments from `pos`.
int skipBlank(const QString &sql, int pos) {
    while (pos < sql.size()) {
        const sql_lexing::Region region = sql_lexing::regionAt(sql, pos);
        if (region.kind == sql_lexing::RegionKind::LineComment || region.kind == sql_lexing::RegionKind::BlockComment)
            pos = region.end;
        else if (region.kind == sql_lexing::RegionKind::None && sql[pos].isSpace())
            ++pos;
        else
            break;
    }
    return pos;
}

// Past the words that qualify a set operation: ALL or DISTINCT, then BY NAME.
int skipSetQuantifiers(const QString &sql, int pos) {
    pos = skipBlank(sql, pos);
    if (const auto [word, end] = wordAt(sql, pos); word == QLatin1String("ALL") || word == QLatin1String("DISTINCT"))
        pos = skipBlank(sql, end);
    if (const auto [by, byEnd] = wordAt(sql, pos); by == QLatin1String("BY")) {
        const int namePos = skipBlank(sql, byEnd);
        if (const auto [name, nameEnd] = wordAt(sql, namePos); name == QLatin1String("NAME"))
            pos = nameEnd;
    }
    return pos;
}

// Where each operand of the set operations (UNION, INTERSECT, EXCEPT) at the text's top level, outside
// parentheses, quotes and comments, begins and ends; one operand, the whole text, when it holds none.
QList<std::pair<int, int>> topLevelSetOperands(const QString &sql) {
    QList<std::pair<int, int>> operands;
    int depth = 0;
    int start = 0;
    int pos = 0;
    while (pos < sql.size()) {
        const sql_lexing::Region region = sql_lexing::regionAt(sql, pos);
        if (region.kind != sql_lexing::RegionKind::None) {
            pos = region.end;
            continue;
        }
        const QChar c = sql[pos];
        if (!sql_lexing::isIdentifierChar(c)) {
            depth += c == QLatin1Char('(') ? 1 : c == QLatin1Char(')') ? -1 : 0;
            ++pos;
            continue;
        }
        const auto [word, end] = wordAt(sql, pos);
        if (depth == 0 &&
            (word == QLatin1String("UNION") || word == QLatin1String("INTERSECT") || word == QLatin1String("EXCEPT"))) {
            operands.append({start, pos});
            start = skipSetQuantifiers(sql, end);
            pos = start;
            continue;
        }
        pos = end;
    }
    operands.append({start, int(sql.size())});
    return operands;
}

// Operands `first` to `last` of the chain read as the text writes them, a stretch still too deep for the
// serializer in halves; their statements' trees are appended to `statements` when it is given. False
// when a part does not parse as queries.
bool readChain(ParserDatabase &parser, const QString &sql, const QList<std::pair<int, int>> &operands, qsizetype first,
               qsizetype last, Json *statements) {
    const int from = operands[first].first;
    const QString stretch = sql.mid(from, operands[last].second - from);
    Json reply;
    QueryVerdict verdict = QueryVerdict::other;
    if (statements) {
        reply = serializerReply(parser, stretch);
        verdict = isParsedTree(reply)     ? QueryVerdict::queries
                  : isDepthRefusal(reply) ? QueryVerdict::tooDeep
                                          : QueryVerdict::other;
    } else {
        verdict = serializerVerdict(parser, stretch);
    }
    if (verdict == QueryVerdict::tooDeep && first < last) {
        const qsizetype middle = first + (last - first) / 2;
        return readChain(parser, sql, operands, first, middle, statements) &&
               readChain(parser, sql, operands, middle + 1, last, statements);
    }
    if (verdict != QueryVerdict::queries)
        return false;
    if (statements) {
        if (!reply.contains("statements") || !reply["statements"].is_array())
            return false;
        for (Json &statement : reply["statements"])
            statements->push_back(std::move(statement));
    }
    return true;
}

// Whether the text parses as queries only, and with `tree` given their parse tree. A long chain of set
// operations is read a stretch of operands at a time, its tree holding theirs: the serializer refuses a
// thousand operands at once, and a tree nested hundreds of levels deep costs far more to take in than the
// same operands side by side.
bool readQueries(ParserDatabase &parser, const QString &sql, Json *tree) {
    constexpr qsizetype kOperandsAtOnce = 32;
    const QueryVerdict verdict = serializerVerdict(parser, sql);
    if (verdict == QueryVerdict::other)
        return false;
    if (!tree && verdict == QueryVerdict::queries)
        return true;
    const QList<std::pair<int, int>> operands = topLevelSetOperands(sql);
    if (verdict == QueryVerdict::queries && operands.size() <= kOperandsAtOnce) {
        *tree = serializerReply(parser, sql);
        return isParsedTree(*tree);
    }
    if (operands.size() < 2)
        return false;
    Json statements = Json::array();
    for (qsizetype first = 0; first < operands.size(); first += kOperandsAtOnce)
        if (!readChain(parser, sql, operands, first, std::min(first + kOperandsAtOnce, operands.size()) - 1,
                       tree ? &statements : nullptr))
            return false;
    if (tree)
        *tree = Json{{"error", false}, {"statements", std::move(statements)}};
    return true;
}

// The parse tree of the text as a query, or null when it does not parse as queries only.
Json serializedQuery(ParserDatabase &parser, const QString &sql) {
    Json tree;
    return readQueries(parser, sql, &tree) ? tree : Json(nullptr);
}

QString withPlaceholdersAsValues(const QString &expression) {
    return QString(expression).replace(TaskVariablePlaceholderResolver::placeholderPattern(), QStringLiteral("NULL"));
}

bool isEmptyOrNull(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() || (it->is_array() && it->empty());
}

// "SELECT (<expression>)" and nothing else: one select item without alias, no FROM, no clause, no
// modifier, no WITH, no set operation.
bool isBareOneItemSelect(const Json &reply) try {
    if (!reply.is_object())
        return false;
    const Json statements = reply.value("statements", Json::array());
    if (!statements.is_array() || statements.size() != 1)
        return false;
    const Json node = statements.at(0).value("node", Json::object());
    if (!node.is_object() || node.value("type", "") != "SELECT_NODE")
        return false;
    const Json items = node.value("select_list", Json::array());
    if (!items.is_array() || items.size() != 1 || items.at(0).value("alias", "") != "")
        return false;
    for (const char *key :
         {"where_clause", "group_expressions", "group_sets", "having", "qualify", "sample", "modifiers"})
        if (!isEmptyOrNull(node, key))
            return false;
    const Json ctes = node.value("cte_map", Json::object());
    if (ctes.is_object() && !isEmptyOrNull(ctes, "map"))
        return false;
    return node.value("from_table", Json::object()).value("type", "") == "EMPTY";
} catch (const Json::exception &) {
    return false; // a tree of another shape
}

} // namespace

void openEngineStatementReader() {
    try {
        (void)parserDatabase();
    } catch (const std::exception &) {
        // The next call opens it again and reports what it cannot do.
    }
}

EngineStatementReading readStatementsWithEngine(const QString &sql) {
    ParserDatabase &parser = parserDatabase();
    std::lock_guard lock(parser.mutex);
    EngineStatementReading reading;
    duckdb_extracted_statements extracted = nullptr;
    const QByteArray text = sql.toUtf8();
    const idx_t count = duckdb_extract_statements(parser.connection.handle(), text.constData(), &extracted);
    reading.parsed = count > 0;
    if (!reading.parsed)
        if (const char *error = duckdb_extract_statements_error(extracted); error && *error)
            reading.parseError = QString::fromUtf8(error);
    for (idx_t i = 0; i < count; ++i) {
        duckdb_prepared_statement prepared = nullptr;
        const bool ok =
            duckdb_prepare_extracted_statement(parser.connection.handle(), extracted, i, &prepared) == DuckDBSuccess;
        // The type of a statement that failed to prepare is not available (asking for it aborts).
        reading.types.append(ok ? duckdb_prepared_statement_type(prepared) : DUCKDB_STATEMENT_TYPE_INVALID);
        duckdb_destroy_prepare(&prepared);
    }
    duckdb_destroy_extracted(&extracted);
    return reading;
}

int countStatementsWithEngine(const QString &sql) {
    ParserDatabase &parser = parserDatabase();
    std::lock_guard lock(parser.mutex);
    duckdb_extracted_statements extracted = nullptr;
    const QByteArray text = sql.toUtf8();
    const idx_t count = duckdb_extract_statements(parser.connection.handle(), text.constData(), &extracted);
    duckdb_destroy_extracted(&extracted);
    return static_cast<int>(count);
}

bool engineReadsOnlyQueries(const QString &sql) {
    ParserDatabase &parser = parserDatabase();
    std::lock_guard lock(parser.mutex);
    return readQueries(parser, sql, nullptr);
}

Json engineQueryTree(const QString &sql) {
    ParserDatabase &parser = parserDatabase();
    std::lock_guard lock(parser.mutex);
    return serializedQuery(parser, sql);
}

bool engineReadsOneExpression(const QString &expression) {
    if (expression.trimmed().isEmpty())
        return false;
    const QString text = withPlaceholdersAsValues(expression);
    ParserDatabase &parser = parserDatabase();
    std::lock_guard lock(parser.mutex);
    if (const auto known = parser.oneExpression.constFind(text); known != parser.oneExpression.cend())
        return *known;
    // Once on lines of its own, so a closing parenthesis in the text cannot end the item early; once on
    // the line of what follows, so a trailing line comment that would swallow the rest is seen too.
    bool one = true;
    for (const QString &probe : {QStringLiteral("SELECT (\n") + text + QStringLiteral("\n)"),
                                 QStringLiteral("SELECT (") + text + QLatin1Char(')')})
        one = one && isBareOneItemSelect(serializedQuery(parser, probe));
    if (parser.oneExpression.size() >= ParserDatabase::kRememberedExpressions)
        parser.oneExpression.clear();
    parser.oneExpression.insert(text, one);
    return one;
}

namespace {

bool treeDivides(const Json &node) {
    if (node.is_object()) {
        if (node.value("class", "") == "FUNCTION" && node.value("is_operator", false)) {
            const std::string name = node.value("function_name", std::string());
            if (name == "/" || name == "//")
                return true;
        }
        for (const auto &[key, value] : node.items())
            if (treeDivides(value))
                return true;
    } else if (node.is_array()) {
        for (const Json &item : node)
            if (treeDivides(item))
                return true;
    }
    return false;
}

} // namespace

bool engineExpressionDivides(const QString &expression) {
    ParserDatabase &parser = parserDatabase();
    std::lock_guard lock(parser.mutex);
    return treeDivides(serializedQuery(parser, QStringLiteral("SELECT (\n") + withPlaceholdersAsValues(expression) +
                                                   QStringLiteral("\n)")));
}

namespace {

// The text the engine writes back for one expression of the tree it parsed from "SELECT (...)".
std::optional<QString> expressionText(ParserDatabase &parser, const Json &tree, const Json &expression) {
    try {
        Json one = tree;
        one["statements"][0]["node"]["select_list"] = Json::array({expression});
        if (!parser.deserializer)
            parser.deserializer.emplace(
                parser.connection.prepare(QStringLiteral("SELECT json_deserialize_sql(?::JSON)")));
        parser.deserializer->bind(1, QString::fromStdString(one.dump()));
        const Result result = parser.deserializer->execute();
        const QString text = result.rowCount() == 1 ? result.text(0, 0) : QString();
        if (!text.startsWith(QLatin1String("SELECT ")))
            return std::nullopt;
        return text.mid(7);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The only select item of a "SELECT (...)" tree.
Json *onlySelectItem(Json &tree) {
    if (!isBareOneItemSelect(tree))
        return nullptr;
    return &tree["statements"][0]["node"]["select_list"][0];
}

bool rewriteDivisionNodes(ParserDatabase &parser, const Json &tree, Json &node, const EngineDivisionWriter &divide) {
    if (node.is_array()) {
        for (Json &item : node)
            if (!rewriteDivisionNodes(parser, tree, item, divide))
                return false;
        return true;
    }
    if (!node.is_object())
        return true;
    for (auto &[key, value] : node.items())
        if (!rewriteDivisionNodes(parser, tree, value, divide))
            return false;
    if (node.value("class", "") != "FUNCTION" || !node.value("is_operator", false) ||
        node.value("function_name", std::string()) != "/" || !node.contains("children") || node["children"].size() != 2)
        return true;
    const std::optional<QString> dividend = expressionText(parser, tree, node["children"][0]);
    const std::optional<QString> divisor = expressionText(parser, tree, node["children"][1]);
    if (!dividend || !divisor)
        return false;
    Json replaced =
        serializerReply(parser, QStringLiteral("SELECT (") + divide(*dividend, *divisor) + QLatin1Char(')'));
    Json *item = onlySelectItem(replaced);
    if (!item)
        return false;
    node = std::move(*item);
    return true;
}

} // namespace

std::optional<QString> engineRewriteDivisions(const QString &expression, const EngineDivisionWriter &divide) {
    // Placeholders stand in the tree as names of their own and come back as written: the run resolves them.
    QStringList placeholders;
    QString text = expression;
    const QRegularExpression &pattern = TaskVariablePlaceholderResolver::placeholderPattern();
    for (QRegularExpressionMatch match = pattern.match(text); match.hasMatch(); match = pattern.match(text)) {
        text.replace(match.capturedStart(), match.capturedLength(),
                     QStringLiteral("__kto_placeholder_%1").arg(placeholders.size()));
        placeholders.append(match.captured(0));
    }
    ParserDatabase &parser = parserDatabase();
    std::lock_guard lock(parser.mutex);
    Json tree = serializerReply(parser, QStringLiteral("SELECT (\n") + text + QStringLiteral("\n)"));
    Json *item = onlySelectItem(tree);
    if (!item)
        return std::nullopt;
    if (!treeDivides(*item))
        return expression;
    const Json shape = tree;
    if (!rewriteDivisionNodes(parser, shape, *item, divide))
        return std::nullopt;
    std::optional<QString> rewritten = expressionText(parser, shape, *item);
    if (!rewritten)
        return std::nullopt;
    for (qsizetype i = placeholders.size() - 1; i >= 0; --i)
        rewritten->replace(QStringLiteral("__kto_placeholder_%1").arg(i), placeholders.at(i));
    return rewritten;
}

std::optional<QString> engineExpressionSyntaxError(const QString &expression) {
    ParserDatabase &parser = parserDatabase();
    std::lock_guard lock(parser.mutex);
    const Json reply = serializerReply(parser, QStringLiteral("SELECT ") + withPlaceholdersAsValues(expression));
    if (!reply.is_object() || reply.value("error", false) != true || reply.value("error_type", "") != "parser")
        return std::nullopt;
    return QString::fromStdString(reply.value("error_message", std::string()));
}

} // namespace kto
