#include "interpreter/engine_statement_reader.h"

#include "engine/database.h"
#include "text/json.h"
#include "variables/task_variable_placeholder_resolver.h"

#include <QHash>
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

// The parse tree of the text as a query, or null when it does not parse as queries only.
Json serializedQuery(ParserDatabase &parser, const QString &sql) {
    Json reply = serializerReply(parser, sql);
    return reply.is_object() && reply.value("error", true) == false ? reply : Json(nullptr);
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

EngineStatementReading readStatementsWithEngine(const QString &sql) {
    ParserDatabase &parser = parserDatabase();
    std::lock_guard lock(parser.mutex);
    EngineStatementReading reading;
    duckdb_extracted_statements extracted = nullptr;
    const QByteArray text = sql.toUtf8();
    const idx_t count = duckdb_extract_statements(parser.connection.handle(), text.constData(), &extracted);
    reading.parsed = count > 0;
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
    return !serializedQuery(parser, sql).is_null();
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

std::optional<QString> engineExpressionSyntaxError(const QString &expression) {
    ParserDatabase &parser = parserDatabase();
    std::lock_guard lock(parser.mutex);
    const Json reply = serializerReply(parser, QStringLiteral("SELECT ") + withPlaceholdersAsValues(expression));
    if (!reply.is_object() || reply.value("error", false) != true || reply.value("error_type", "") != "parser")
        return std::nullopt;
    return QString::fromStdString(reply.value("error_message", std::string()));
}

} // namespace kto
