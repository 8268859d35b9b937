/*
 * Swaps {{...}} placeholders in a text for values read from DuckDB. resolve finds the placeholders
 * in the original text, has contextsAt note whether each stands in open SQL, a quoted part or a
 * comment, and then works from left to right: _resolvePlaceholder picks a task's table or a
 * session variable, lookupValue reads type and text, and _formatValue or fitToContext writes the
 * value out. Nothing is cached between placeholders, so a repeated one is queried again. A
 * reference that cannot be resolved throws TaskVariableResolutionException, and the caller gets no
 * partly filled text.
 */
#include "variables/task_variable_placeholder_resolver.h"

#include "model/codecs/statistic_computation.h"
#include "project/duckdb_manager.h"
#include "text/sql_quoting.h"
#include "text/sql_text.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace kto {

namespace {

using Value = TaskVariablePlaceholderResolver::Value;

QString braced(const QString &reference) { return QStringLiteral("{{") + reference + QStringLiteral("}}"); }

// Being noreturn, it lets functions that return a value end in a call to it without a return
// statement.
[[noreturn]] void fail(const QString &message) { throw TaskVariableResolutionException(message); }

// The one row of a lookup query as a value, or absent when it returned no row.
std::optional<Value> firstRow(const ResultRows &rows) {
    if (rows.isEmpty())
        return std::nullopt;
    // The column names must match the aliases lookupValue writes into its SELECT. For a NULL value
    // the position is NULL as well and converts to 0, the mark for "no NUL character".
    Value value{rows.first().value(QStringLiteral("__v")), rows.first().value(QStringLiteral("__t")).toString()};
    value.nulAt = rows.first().value(QStringLiteral("__z")).toLongLong();
    return value;
}

// The value of `expr` as read `from` a table (empty: none): its type and its exact text, and for a UNION
// the member that holds it and that member's type, which the text does not tell.
std::optional<Value> lookupValue(DuckDbManager &database, const QString &expr, const QString &from) {
    // `expr` goes into the SQL three times as it stands, so callers pass a quoted identifier or a
    // complete expression. strpos counts from 1 and gives 0 when nothing is found, which is what
    // nulAt expects.
    std::optional<Value> row =
        firstRow(database.query(QStringLiteral("SELECT typeof(") + expr + QStringLiteral(") AS __t, CAST(") + expr +
                                QStringLiteral(" AS VARCHAR) AS __v, strpos(CAST(") + expr +
                                QStringLiteral(" AS VARCHAR), chr(0)) AS __z") + from));
    // A NULL or a value of another type is complete after one query; the tag queries below are for
    // a UNION that holds something.
    if (!row || row->value.isNull() || !row->typeName.startsWith(QLatin1String("UNION("), Qt::CaseInsensitive))
        return row;
    const ResultRows tag =
        database.query(QStringLiteral("SELECT union_tag(") + expr + QStringLiteral(") AS __g") + from);
    if (tag.isEmpty() || tag.first().value(QStringLiteral("__g")).isNull())
        return row;
    row->unionTag = tag.first().value(QStringLiteral("__g")).toString();
    // union_extract takes the member's name as a string, hence the tag as a literal and not as an
    // identifier.
    const ResultRows member =
        database.query(QStringLiteral("SELECT typeof(union_extract(") + expr + QStringLiteral(", ") +
                       duckDbSqlStringLiteral(row->unionTag) + QStringLiteral(")) AS __m") + from);
    if (!member.isEmpty())
        row->unionMemberType = member.first().value(QStringLiteral("__m")).toString();
    return row;
}

// getvariable gives NULL for a name that was never set, so an unset variable and one holding NULL
// both come back absent here. A query error counts as absent too, which lets callers go on to
// their next source.
std::optional<Value> presentGetVariable(const QString &name, DuckDbManager &database) {
    try {
        std::optional<Value> row = lookupValue(
            database, QStringLiteral("getvariable(") + duckDbSqlStringLiteral(name) + QLatin1Char(')'), QString());
        if (row && !row->value.isNull())
            return row;
    } catch (const std::exception &) {}
    return std::nullopt;
}

// A duckdb_variables() name as the user wrote it: surrounding double quotes removed, inner pairs halved.
QString unquotedVariableName(const QString &raw) {
    QString name = raw.trimmed();
    // The size check keeps a lone quote, which both starts and ends with itself, from being cut.
    // "a""b" in quotes becomes a"b.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return name;
}

// Only the row's own names are lowered, so `lowerName` must be in lower case already. A missing
// column gives an invalid QVariant, which callers see as null.
QVariant columnNamed(const ResultRow &row, const QString &lowerName) {
    for (const QString &name : row.names())
        if (name.toLower() == lowerName)
            return row.value(name);
    return {};
}

// Expects the type in upper case. It searches inside the name, so BIGINT and DECIMAL(18,3) match,
// but so does INTEGER[]; _formatValue therefore asks looksNumeric about the text as well before
// writing it bare.
bool isNumericType(const QString &upperType) {
    // INTERVAL holds "INT" but is no number.
    return (upperType.contains(QLatin1String("INT")) && !upperType.contains(QLatin1String("INTERVAL"))) ||
           upperType.contains(QLatin1String("DOUBLE")) || upperType == QLatin1String("FLOAT") ||
           upperType == QLatin1String("REAL") || upperType.contains(QLatin1String("DECIMAL")) ||
           upperType.contains(QLatin1String("NUMERIC"));
}

// A type name as the engine writes it (ENUM('a', 'b'), STRUCT("x y" INTEGER), DECIMAL(18,3)): quotes
// closed, parentheses balanced, nothing that could end the cast it goes into.
bool isWellFormedTypeName(const QString &type) {
    int depth = 0;
    for (qsizetype i = 0; i < type.size(); ++i) {
        const QChar c = type.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype end = i + 1;
            // Runs to the closing quote, stepping over doubled ones by two. In 'a''b' it goes from
            // 1 to 2, jumps to 4 and stops at 5.
            while (end < type.size() && !(type.at(end) == c && (end + 1 >= type.size() || type.at(end + 1) != c)))
                end += type.at(end) == c ? 2 : 1;
            // The quote was never closed, so the rest of the statement would be read as part of
            // the name.
            if (end >= type.size())
                return false;
            // The loop's own ++i then steps past the closing quote, so quoted characters are never
            // checked against the list below.
            i = end;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            // Stops at the first surplus parenthesis: ")(" has equal counts, yet its first
            // character would already close the cast.
            if (--depth < 0)
                return false;
        } else if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char(' ') || c == QLatin1Char(',') ||
                     c == QLatin1Char('[') || c == QLatin1Char(']'))) {
            // Outside quotes, a semicolon, a hyphen or any other character not listed rejects the
            // whole name.
            return false;
        }
    }
    // An unclosed "STRUCT(a INTEGER" ends at depth 1 and is refused.
    return depth == 0;
}

// Whether a bare number is the value of its type: the engine reads one by its digits, as a decimal or a signed
// whole number, so a single-precision float (0.1 is not 0.1f) and the unsigned types go with their type.
bool readsBackAsItsType(const QString &upperType) {
    return upperType != QLatin1String("FLOAT") && upperType != QLatin1String("REAL") &&
           !(upperType.startsWith(QLatin1Char('U')) && upperType.contains(QLatin1String("INT")));
}

// The anchors make the whole text count. "5.", ".5" and "1e-7" pass; "inf", "nan" and an empty
// text do not, so an infinite DOUBLE ends up as CAST('inf' AS DOUBLE) in _formatValue.
bool looksNumeric(const QString &text) {
    static const QRegularExpression number(QStringLiteral("^[+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?$"));
    return number.match(text).hasMatch();
}

// Takes a native date as it is, otherwise tries the text against four forms and uses the first
// valid one. A text that fits none, such as "infinity", gives nothing, and the callers then fall
// back to the text itself.
std::optional<QDate> asDate(const QVariant &value, const QString &text) {
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().date();
    for (const QDateTime &parsed : {QDateTime::fromString(text, Qt::ISODateWithMs),
                                    QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                    QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                    QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0))})
        if (parsed.isValid())
            return parsed.date();
    return std::nullopt;
}

QString dateText(QDate date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// Where in an SQL text a position stands.
enum class SqlContext { code, stringLiteral, quotedIdentifier, comment };

// The context of each offset, scanned once over the original text.
QList<SqlContext> contextsAt(const QString &text, const QList<qsizetype> &offsets) {
    // Offsets must ascend and lie within the text; the result then has one entry per offset, in
    // the same order, and resolve indexes it that way.
    QList<SqlContext> result;
    SqlContext state = SqlContext::code;
    bool blockComment = false;
    qsizetype next = 0;
    for (qsizetype i = 0; i <= text.size() && next < offsets.size(); ++i) {
        // The state is noted before the character at the offset is read. In "a = '{{x}}'" the
        // quote at 4 has switched the state, so offset 5 is inside a string literal.
        while (next < offsets.size() && offsets.at(next) == i) {
            result.append(state);
            ++next;
        }
        if (i == text.size())
            break;
        const QChar c = text.at(i);
        // At the end of the text this is a null QChar, which equals none of the characters tested
        // below.
        const QChar after = i + 1 < text.size() ? text.at(i + 1) : QChar();
        switch (state) {
        case SqlContext::code:
            if (c == QLatin1Char('\''))
                state = SqlContext::stringLiteral;
            else if (c == QLatin1Char('"'))
                state = SqlContext::quotedIdentifier;
            else if ((c == QLatin1Char('-') && after == QLatin1Char('-')) ||
                     (c == QLatin1Char('/') && after == QLatin1Char('*'))) {
                state = SqlContext::comment;
                blockComment = c == QLatin1Char('/');
                ++i;
            }
            break;
        case SqlContext::stringLiteral:
        case SqlContext::quotedIdentifier: {
            const QChar quote = state == SqlContext::stringLiteral ? QLatin1Char('\'') : QLatin1Char('"');
            if (c == quote && after == quote)
                ++i; // a doubled quote stays inside
            else if (c == quote)
                state = SqlContext::code;
            break;
        }
        case SqlContext::comment:
            if (blockComment ? (c == QLatin1Char('*') && after == QLatin1Char('/')) : (c == QLatin1Char('\n'))) {
                state = SqlContext::code;
                if (blockComment)
                    ++i;
            }
            break;
        }
    }
    return result;
}

// The value's text as it goes between quotes in the SQL mode (a DATE as its date alone).
QString sqlBodyText(const Value &resolved) {
    // Between quotes a NULL becomes nothing: '{{x}}' turns into an empty string, not into the word
    // NULL.
    if (resolved.value.isNull())
        return {};
    QString text = TaskVariablePlaceholderResolver::_valueText(resolved);
    if (resolved.typeName.toUpper() == QLatin1String("DATE"))
        if (const std::optional<QDate> date = asDate(resolved.value, text))
            return dateText(*date);
    return text;
}

// Quoted contexts get the bare text, escaped, because the quotes already stand in the statement
// around the placeholder. Open code gets a complete literal from _formatValue.
QString fitToContext(const Value &resolved, SqlContext context) {
    switch (context) {
    case SqlContext::stringLiteral: return sanitizeForDuckDbSqlLiteral(sqlBodyText(resolved));
    // The quoting helper adds an outer pair of quotes; chopped and mid cut it off again, since the
    // text already has its own.
    case SqlContext::quotedIdentifier: return sqlQuoteIdentifier(sqlBodyText(resolved)).chopped(1).mid(1);
    case SqlContext::comment:
        return sqlCommentText(TaskVariablePlaceholderResolver::_formatValue(resolved, TaskVariableResolveMode::sql))
            .replace(QStringLiteral("*/"), QStringLiteral("* /"));
    case SqlContext::code: break;
    }
    return TaskVariablePlaceholderResolver::_formatValue(resolved, TaskVariableResolveMode::sql);
}

QString doubleText(double value) {
    if (std::isnan(value) || std::isinf(value))
        return QString::number(value);
    const double magnitude = std::fabs(value);
    // Zero is excluded because it is below 1e-6 and would otherwise be written with an exponent.
    // 1e-6 itself stays in fixed notation.
    if (magnitude != 0 && (magnitude >= 1e21 || magnitude < 1e-6)) {
        // "1e-7", "1.5e+21": no padding of the power of ten.
        const QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
        // Qt pads the power to two digits. For "1e-07" the part after the e is "-07", toInt makes
        // it -7, and the result is "1e-7"; a positive power gets its plus sign back.
        const qsizetype e = text.indexOf(QLatin1Char('e'));
        const QString power = QString::number(text.mid(e + 1).toInt());
        return text.left(e) + QLatin1Char('e') +
               (power.startsWith(QLatin1Char('-')) ? power : QLatin1Char('+') + power);
    }
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // 3 becomes "3.0", so the number does not read as a whole one.
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

// At least one character must stand between the braces, and none may be "}". "{{}}" is therefore
// left in the text as it is, while "{{ }}" matches and fails later as an empty reference.
const QRegularExpression &TaskVariablePlaceholderResolver::placeholderPattern() {
    static const QRegularExpression pattern(QStringLiteral("\\{\\{([^}]+)\\}\\}"));
    return pattern;
}

// Tells that a placeholder is present, not that it can be resolved: "{{ }}" counts here, though
// resolve throws for it.
bool TaskVariablePlaceholderResolver::containsPlaceholders(const QString &text) {
    return placeholderPattern().match(text).hasMatch();
}

QString TaskVariablePlaceholderResolver::resolve(const QString &text, DuckDbManager &database,
                                                 TaskVariableResolveMode mode) {
    QList<QRegularExpressionMatch> matches;
    for (QRegularExpressionMatchIterator it = placeholderPattern().globalMatch(text); it.hasNext();)
        matches.append(it.next());
    // Without a placeholder the text comes back unchanged and the database is not queried.
    if (matches.isEmpty())
        return text;
    QList<qsizetype> offsets;
    for (const QRegularExpressionMatch &match : matches)
        offsets.append(match.capturedStart(0));
    // Matches, offsets and contexts share one index. The plain mode does not use the contexts.
    const QList<SqlContext> contexts = contextsAt(text, offsets);
    QString result;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const QRegularExpressionMatch &match = matches.at(i);
        const Value resolved = _resolvePlaceholder(match.captured(1).trimmed(), database);
        // The text would end at the NUL: the rest of the value lost without a word.
        if (resolved.nulAt > 0)
            fail(QStringLiteral("The value of ") + braced(match.captured(1).trimmed()) +
                 QStringLiteral(" holds a NUL character (at position %1), which no statement can hold; nothing was "
                                "run.")
                     .arg(resolved.nulAt));
        // `copied` is the end of the last placeholder in the original text. For "a {{x}} b" with x
        // = 5, "a " and "5" are added, `copied` becomes 7, and the final mid adds " b".
        result += text.mid(copied, match.capturedStart(0) - copied);
        result += mode == TaskVariableResolveMode::plain ? _formatValue(resolved, mode)
                                                         : fitToContext(resolved, contexts.at(i));
        copied = match.capturedEnd(0);
    }
    return result + text.mid(copied);
}

// Expects a trimmed reference. Without a dot it names a session variable; with one, the part after
// the last dot is the task's table.
TaskVariablePlaceholderResolver::Value TaskVariablePlaceholderResolver::_resolvePlaceholder(const QString &reference,
                                                                                            DuckDbManager &database) {
    if (reference.isEmpty())
        fail(QStringLiteral("Empty variable reference: ") + braced(reference));
    if (!reference.contains(QLatin1Char('.')))
        return _resolveSimpleSessionVariable(reference, database);
    // Splitting at the last dot lets the name hold dots but not the task key: "a.b.T1" is "a.b" in
    // table T1.
    const qsizetype dot = reference.lastIndexOf(QLatin1Char('.'));
    if (dot == 0 || dot == reference.size() - 1)
        fail(QStringLiteral("Invalid variable reference: ") + braced(reference) +
             QStringLiteral(" (use {{name.TaskId}} or {{sessionVariable}})"));
    const QString baseName = reference.left(dot);
    const QString taskKey = reference.mid(dot + 1);
    // Names known to _lookupSpec are read from a fixed column of the task's table; other names are
    // treated as Set Variable results.
    const std::optional<VariableSpec> spec = _lookupSpec(baseName);
    if (!spec)
        return _resolveSetVariableOrSession(baseName, taskKey, database);
    const QString column = sqlQuoteIdentifier(spec->column);
    // With a filter, vTotal2 reads Sum from the row whose variable_name is 'vTotal2'. Without one,
    // the column is read from a single row of the table.
    const QString filter = spec->rowFilter
                               ? QStringLiteral(" WHERE variable_name = ") + duckDbSqlStringLiteral(*spec->rowFilter)
                               : QString();
    std::optional<Value> row;
    try {
        row = lookupValue(database, column,
                          QStringLiteral(" FROM ") + sqlQuoteIdentifier(taskKey) + filter + QStringLiteral(" LIMIT 1"));
    } catch (const std::exception &error) {
        fail(QStringLiteral("Variable not found or source table missing: ") + braced(reference) + QStringLiteral(" (") +
             QString::fromUtf8(error.what()) + QLatin1Char(')'));
    }
    // This is about a missing row. A row whose column is NULL passes and is formatted as a NULL
    // value.
    if (!row)
        fail(QStringLiteral("Variable source has no rows: ") + braced(reference));
    return *row;
}

// Matching is case-sensitive: "vTotal" and "vTotal2" are totals, "vtotal" is not. No match is not
// an error; it sends the caller to the Set Variable lookup.
std::optional<TaskVariablePlaceholderResolver::VariableSpec>
TaskVariablePlaceholderResolver::_lookupSpec(const QString &baseName) {
    static const QRegularExpression total(QStringLiteral("^vTotal\\d*$"));
    if (baseName == QLatin1String("vCount"))
        return VariableSpec{QStringLiteral("record_count"), std::nullopt};
    if (total.match(baseName).hasMatch())
        return VariableSpec{QStringLiteral("Sum"), baseName};
    for (const StatisticComputationSpec &spec : builtinStatisticComputationSpecs())
        if (spec.variableName == baseName)
            return VariableSpec{spec.columnName, std::nullopt};
    return std::nullopt;
}

TaskVariablePlaceholderResolver::Value
TaskVariablePlaceholderResolver::_resolveSetVariableOrSession(const QString &baseName, const QString &taskKey,
                                                              DuckDbManager &database) {
    // The dotted name is tried first, then the base name alone. A session variable that holds a
    // value thus wins over the row stored in the task's table, and one holding NULL does not.
    for (const QString &name : {baseName + QLatin1Char('.') + taskKey, baseName})
        if (std::optional<Value> session = presentGetVariable(name, database))
            return *session;
    // A stored row is returned even when its value is NULL. A missing table ends in the "not
    // found" message below.
    try {
        if (std::optional<Value> row = lookupValue(database, QStringLiteral("variable_value"),
                                                   QStringLiteral(" FROM ") + sqlQuoteIdentifier(taskKey) +
                                                       QStringLiteral(" WHERE variable_name = ") +
                                                       duckDbSqlStringLiteral(baseName) + QStringLiteral(" LIMIT 1")))
            return *row;
    } catch (const std::exception &) {}
    // Stands outside the try block, because the catch for std::exception would swallow this
    // exception too.
    fail(QStringLiteral("Variable not found: ") + braced(baseName + QLatin1Char('.') + taskKey));
}

TaskVariablePlaceholderResolver::Value
TaskVariablePlaceholderResolver::_resolveSimpleSessionVariable(const QString &name, DuckDbManager &database) {
    // The direct lookup cannot tell NULL from unset, so the listing below decides whether the
    // variable exists. It also finds names that differ in case or are listed in quotes.
    if (std::optional<Value> session = presentGetVariable(name, database))
        return *session;
    try {
        for (const ResultRow &row : database.query(QStringLiteral("SELECT * FROM duckdb_variables()"))) {
            const QVariant rawName = columnNamed(row, QStringLiteral("name"));
            if (rawName.isNull() || rawName.toString().trimmed().isEmpty())
                continue;
            const QString candidate = unquotedVariableName(rawName.toString());
            // The first entry that matches in the listing's order is taken, whether its case
            // agrees or not.
            if (candidate == name || candidate.toLower() == name.toLower()) {
                const QString type = columnNamed(row, QStringLiteral("type")).toString().toUpper();
                // The listing writes a NULL as the text "NULL", which a text variable may hold too.
                const ResultRows isNull =
                    database.query(QStringLiteral("SELECT getvariable(") + duckDbSqlStringLiteral(candidate) +
                                   QStringLiteral(") IS NULL AS n"));
                // An existing variable that holds NULL resolves to NULL instead of failing as not
                // found.
                if (!isNull.isEmpty() && isNull.first().value(QStringLiteral("n")).toBool())
                    return Value{QVariant(), type};
                return Value{columnNamed(row, QStringLiteral("value")), type};
            }
        }
    } catch (const std::exception &) {}
    fail(QStringLiteral("Variable not found: ") + braced(name));
}

// Floating-point text is parsed and written again by doubleText, so "1e-07" becomes "1e-7". Text
// that does not parse as a number is kept, as is every other type's.
QString TaskVariablePlaceholderResolver::_valueText(const Value &resolved) {
    const QString upper = resolved.typeName.toUpper();
    if (upper == QLatin1String("DOUBLE") || upper == QLatin1String("FLOAT") || upper == QLatin1String("REAL")) {
        bool number = false;
        const double value = resolved.value.toString().toDouble(&number);
        if (number)
            return doubleText(value);
    }
    return resolved.value.toString();
}

// The order of the checks matters in the SQL mode: NULL, UNION, numbers, dates, then text or a
// cast. A UNION calls this method again with the member's type and no tag, so that step happens
// once. DECIMAL 1.50 stays bare, while FLOAT 0.1 becomes CAST(0.1 AS FLOAT).
QString TaskVariablePlaceholderResolver::_formatValue(const Value &resolved, TaskVariableResolveMode mode) {
    const QVariant &value = resolved.value;
    if (resolved.value.isNull())
        return mode == TaskVariableResolveMode::sql ? QStringLiteral("NULL") : QString();
    QString text = _valueText(resolved);
    const QString upper = resolved.typeName.toUpper();
    const bool dateTime = upper == QLatin1String("DATE") || upper.startsWith(QLatin1String("TIMESTAMP"));
    // Dates and timestamps keep only what precedes the first space: "2024-05-01 10:30:00" gives
    // "2024-05-01".
    if (mode == TaskVariableResolveMode::plain)
        return dateTime ? text.section(QLatin1Char(' '), 0, 0) : text;
    // A UNION goes in as its member's value under the member's name: its text alone would be read as
    // whichever member the text fits first.
    if (!resolved.unionTag.isEmpty() && isWellFormedTypeName(resolved.typeName))
        return QStringLiteral("CAST(union_value(") + sqlQuoteIdentifier(resolved.unionTag) + QStringLiteral(" := ") +
               _formatValue(Value{value, resolved.unionMemberType, {}, {}}, mode) + QStringLiteral(") AS ") +
               resolved.typeName + QLatin1Char(')');
    // Bare only when the text really is a number; anything else could change the statement.
    if (isNumericType(upper) && looksNumeric(text))
        return readsBackAsItsType(upper)
                   ? text
                   : QStringLiteral("CAST(") + text + QStringLiteral(" AS ") + resolved.typeName + QLatin1Char(')');
    // A DATE whose text does not parse falls through to the cast at the end.
    if (upper == QLatin1String("DATE"))
        if (const std::optional<QDate> date = asDate(value, text))
            return QStringLiteral("DATE '") + dateText(*date) + QLatin1Char('\'');
    // Matches the plain type name alone; TIMESTAMP WITH TIME ZONE and other variants reach the
    // cast below, which keeps their type.
    if (upper == QLatin1String("TIMESTAMP"))
        return QStringLiteral("TIMESTAMP ") + duckDbSqlStringLiteral(text);
    // Text, and a boolean as text, as they always were; every other type as a cast of its exact text to
    // the engine's own name of the type, so an ENUM, a UUID, a list or a time zone keeps what it is.
    if (upper.isEmpty() || upper == QLatin1String("BOOLEAN") || upper == QLatin1String("VARCHAR") ||
        !isWellFormedTypeName(resolved.typeName))
        return duckDbSqlStringLiteral(text);
    return QStringLiteral("CAST(") + duckDbSqlStringLiteral(text) + QStringLiteral(" AS ") + resolved.typeName +
           QLatin1Char(')');
}

} // namespace kto
