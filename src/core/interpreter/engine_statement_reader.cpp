#include "interpreter/engine_statement_reader.h"

#include "engine/database.h"
#include "text/json.h"

#include <mutex>

namespace kto {

namespace {

struct ParserDatabase {
    Database database;
    Connection connection{database};
    std::mutex mutex;
};

ParserDatabase &parserDatabase() {
    static ParserDatabase instance;
    return instance;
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
    try {
        // The serializer parses without binding and accepts nothing but query statements.
        PreparedStatement statement = parser.connection.prepare(QStringLiteral("SELECT json_serialize_sql(?::VARCHAR)"));
        statement.bind(1, sql);
        const Result result = statement.execute();
        if (result.rowCount() != 1)
            return false;
        const Json reply = parseJson(result.text(0, 0));
        return reply.is_object() && reply.value("error", true) == false;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace kto
