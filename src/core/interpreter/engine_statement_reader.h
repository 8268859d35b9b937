#pragma once

#include "text/json.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <duckdb.h>

namespace kto {

// What the engine's own parser makes of a text, read on a private in-memory database so that
// nothing of the project is touched and nothing runs.
struct EngineStatementReading {
    bool parsed = false;
    // One entry per statement; DUCKDB_STATEMENT_TYPE_INVALID where the statement cannot be prepared
    // without the project's tables (only catalog-free kinds such as LOAD or SET always prepare).
    QList<duckdb_statement_type> types;
    // The parser's reason when it could not read the text ("Parser Error: syntax error at or near ...").
    std::optional<QString> parseError;
};

EngineStatementReading readStatementsWithEngine(const QString &sql);

// Opens the reader's database now, on the calling thread, if it is not open yet (about 10 ms): a run that will
// read statements opens it beside other work. A failure is left for the first real use to report.
void openEngineStatementReader();

// How many statements the parser finds in the text (0 when it cannot parse it); parsing alone, far
// cheaper than preparing each statement as readStatementsWithEngine does.
int countStatementsWithEngine(const QString &sql);

// True when the parser reads the text as plain queries only (SELECT, VALUES, FROM-first, SHOW,
// DESCRIBE, SUMMARIZE, set operations), with no other statement among them.
bool engineReadsOnlyQueries(const QString &sql);

// The parser's tree of a text of plain queries (as engineReadsOnlyQueries accepts), with its subqueries,
// table functions and table names; null for any other text. Parsing only: nothing is bound or run.
Json engineQueryTree(const QString &sql);

// True when the parser reads the text as exactly one value expression: written into a statement it
// cannot end that statement, add a clause or another statement to it, or comment out what follows.
// A "{{...}}" placeholder counts as one value, as it is resolved to a literal when the script runs.
bool engineReadsOneExpression(const QString &expression);
// True when the parser finds a division (/ or //) in the expression: the engine divides numbers, decimals too,
// in double precision.
bool engineExpressionDivides(const QString &expression);
// What a division is written as, given its two operands' SQL texts.
using EngineDivisionWriter = std::function<QString(const QString &dividend, const QString &divisor)>;
// The expression with every "/" the parser finds in it written by `divide`, innermost first, the rest as
// the engine writes it back; "{{...}}" placeholders are kept as written. The expression unchanged when it
// divides nowhere; none when it is not one expression the parser reads.
std::optional<QString> engineRewriteDivisions(const QString &expression, const EngineDivisionWriter &divide);
// The parser's reason when the expression is no SQL at all, read as a select item ("syntax error at or near
// ...")); none when it parses, if perhaps as more than one expression.
std::optional<QString> engineExpressionSyntaxError(const QString &expression);

} // namespace kto
