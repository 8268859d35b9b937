#include "ai/ai_script_review.h"

#include "interpreter/engine_statement_reader.h"
#include "interpreter/sql_executor.h"
#include "interpreter/sql_lexing.h"
#include "interpreter/sql_statement_splitter.h"
#include "variables/task_variable_placeholder_resolver.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace kto {

namespace {

using sql_lexing::RegionKind;

QString whitespaceFolded(const QString &text) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return QString(text).replace(whitespace, QStringLiteral(" ")).trimmed();
}

QString kindName(duckdb_statement_type type) {
    switch (type) {
    case DUCKDB_STATEMENT_TYPE_SELECT: return QStringLiteral("SELECT");
    case DUCKDB_STATEMENT_TYPE_INSERT: return QStringLiteral("INSERT");
    case DUCKDB_STATEMENT_TYPE_UPDATE: return QStringLiteral("UPDATE");
    case DUCKDB_STATEMENT_TYPE_EXPLAIN: return QStringLiteral("EXPLAIN");
    case DUCKDB_STATEMENT_TYPE_DELETE: return QStringLiteral("DELETE");
    case DUCKDB_STATEMENT_TYPE_PREPARE: return QStringLiteral("PREPARE");
    case DUCKDB_STATEMENT_TYPE_CREATE:
    case DUCKDB_STATEMENT_TYPE_CREATE_FUNC: return QStringLiteral("CREATE");
    case DUCKDB_STATEMENT_TYPE_EXECUTE: return QStringLiteral("EXECUTE");
    case DUCKDB_STATEMENT_TYPE_ALTER: return QStringLiteral("ALTER");
    case DUCKDB_STATEMENT_TYPE_TRANSACTION: return QStringLiteral("TRANSACTION");
    case DUCKDB_STATEMENT_TYPE_COPY: return QStringLiteral("COPY");
    case DUCKDB_STATEMENT_TYPE_ANALYZE: return QStringLiteral("ANALYZE");
    case DUCKDB_STATEMENT_TYPE_VARIABLE_SET:
    case DUCKDB_STATEMENT_TYPE_SET: return QStringLiteral("SET");
    case DUCKDB_STATEMENT_TYPE_DROP: return QStringLiteral("DROP");
    case DUCKDB_STATEMENT_TYPE_EXPORT: return QStringLiteral("EXPORT");
    case DUCKDB_STATEMENT_TYPE_PRAGMA: return QStringLiteral("PRAGMA");
    case DUCKDB_STATEMENT_TYPE_VACUUM: return QStringLiteral("VACUUM");
    case DUCKDB_STATEMENT_TYPE_CALL: return QStringLiteral("CALL");
    case DUCKDB_STATEMENT_TYPE_LOAD: return QStringLiteral("LOAD");
    case DUCKDB_STATEMENT_TYPE_ATTACH: return QStringLiteral("ATTACH");
    case DUCKDB_STATEMENT_TYPE_DETACH: return QStringLiteral("DETACH");
    default: return {};
    }
}

// What the text holds outside parentheses, quotes and comments: its words (upper case) and its
// single-quoted literals (unquoted), in order.
struct TopLevelToken {
    bool literal = false;
    QString text;
};

QList<TopLevelToken> topLevelTokens(const QString &sql) {
    QList<TopLevelToken> tokens;
    int depth = 0;
    int pos = 0;
    while (pos < sql.size()) {
        const sql_lexing::Region region = sql_lexing::regionAt(sql, pos);
        if (region.kind != RegionKind::None) {
            if (depth == 0 && region.kind == RegionKind::SingleQuoted)
                tokens.append(
                    {true, sql.mid(pos + 1, region.end - pos - 2).replace(QStringLiteral("''"), QStringLiteral("'"))});
            else if (depth == 0 && region.kind != RegionKind::LineComment && region.kind != RegionKind::BlockComment)
                tokens.append({false, QStringLiteral("?")}); // a quoted name or dollar string
            pos = region.end;
            continue;
        }
        const QChar c = sql[pos];
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            depth = std::max(0, depth - 1);
        } else if (sql_lexing::isIdentifierChar(c)) {
            int end = pos;
            while (end < sql.size() && sql_lexing::isIdentifierChar(sql[end]))
                ++end;
            if (depth == 0)
                tokens.append({false, sql.mid(pos, end - pos).toUpper()});
            pos = end;
            continue;
        } else if (depth == 0 && !c.isSpace()) {
            tokens.append({false, QString(c)});
        }
        ++pos;
    }
    return tokens;
}

// Where a COPY, EXPORT or ATTACH writes: "" when it writes no file (COPY ... FROM, ATTACH ':memory:'),
// none when its text does not say where.
std::optional<QString> writtenPlace(const QString &kind, const QList<TopLevelToken> &tokens) {
    if (kind == QLatin1String("COPY")) {
        for (qsizetype i = 1; i < tokens.size(); ++i) {
            if (tokens[i].literal || (tokens[i].text != QLatin1String("TO") && tokens[i].text != QLatin1String("FROM")))
                continue;
            if (tokens[i].text == QLatin1String("FROM"))
                return QString(); // reads a file, or copies between databases already attached
            if (i + 1 < tokens.size() && tokens[i + 1].literal)
                return tokens[i + 1].text;
            return std::nullopt;
        }
        return std::nullopt;
    }
    for (const TopLevelToken &token : tokens)
        if (token.literal)
            return kind == QLatin1String("ATTACH") && token.text == QLatin1String(":memory:") ? QString() : token.text;
    return std::nullopt;
}

// The path with every link of its existing part resolved, so a link cannot lead out of the folder.
QString resolvedPath(const QString &path) {
    QString existing = QDir::cleanPath(path);
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QDir::cleanPath(path);
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + rest);
}

bool isInsideFolder(const QString &place, const QString &projectFolder) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (projectFolder.isEmpty() || place.contains(QStringLiteral("{{")) || scheme.match(place).hasMatch())
        return false; // a remote or a placeholder's place is nowhere the project knows
    QString path = place;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // The engine reads a relative path from the process's working folder.
    path = resolvedPath(QDir::current().absoluteFilePath(path));
    const QString folder = resolvedPath(QDir(projectFolder).absolutePath());
    return path.startsWith(folder + QLatin1Char('/'));
}

std::optional<QString> placeRefusal(const AiScriptStatement &statement, const QList<TopLevelToken> &tokens,
                                    const QString &projectFolder) {
    const std::optional<QString> place = writtenPlace(statement.kind, tokens);
    const QString verb =
        statement.kind == QLatin1String("ATTACH") ? QStringLiteral("attaches") : QStringLiteral("writes to");
    if (!place)
        return statement.label() + QStringLiteral(" ") + verb +
               QStringLiteral(" a place that its text does not name as one quoted path.");
    if (place->isEmpty() || isInsideFolder(*place, projectFolder))
        return std::nullopt;
    return statement.label() + QStringLiteral(" ") + verb + QStringLiteral(" \"") + *place +
           QStringLiteral("\", outside the project's folder.");
}

} // namespace

QString AiScriptStatement::label() const {
    return QStringLiteral("Statement ") + QString::number(number) + QStringLiteral(" (") + kind + QLatin1Char(')');
}

AiScriptReview reviewAiScript(const QString &script, const QString &answerSql, const QString &projectFolder) {
    QSet<QString> answered;
    for (const QString &statement : SqlStatementSplitter::splitStatements(answerSql))
        answered.insert(whitespaceFolded(statement));
    AiScriptReview review;
    const QStringList statements = SqlStatementSplitter::splitStatements(script);
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const QString &text = statements[i];
        if (isCommentOrBlankOnly(text))
            continue;
        // A placeholder is resolved to one literal when the statement runs.
        QString probe = text;
        probe.replace(TaskVariablePlaceholderResolver::placeholderPattern(), QStringLiteral("NULL"));
        const std::optional<QString> denial = SqlExecutor::interpreterCommandPolicyError(text);
        if (!denial && engineReadsOnlyQueries(probe))
            continue;
        AiScriptStatement statement;
        statement.number = int(i) + 1;
        statement.text = text;
        statement.fromAnswer = answered.contains(whitespaceFolded(text));
        const QString body = splitLeadingComments(text).body;
        const QList<TopLevelToken> tokens = topLevelTokens(body);
        const EngineStatementReading reading = readStatementsWithEngine(probe);
        if (reading.types.size() == 1)
            statement.kind = kindName(reading.types.first());
        // The engine prepares an INSTALL as a LOAD; the user reads the word they see.
        const QString firstWord = !tokens.isEmpty() && !tokens.first().literal ? tokens.first().text : QString();
        if (statement.kind == QLatin1String("LOAD") &&
            (firstWord == QLatin1String("INSTALL") || firstWord == QLatin1String("FORCE")))
            statement.kind = QStringLiteral("INSTALL");
        // Without the project's tables most statements do not prepare; their first word names them.
        if (statement.kind.isEmpty())
            statement.kind = firstWord.isEmpty() ? QStringLiteral("?") : firstWord;
        if (denial)
            statement.refusal = statement.label() + QStringLiteral(": ") + *denial;
        else if (statement.fromAnswer &&
                 (statement.kind == QLatin1String("COPY") || statement.kind == QLatin1String("EXPORT") ||
                  statement.kind == QLatin1String("ATTACH")))
            statement.refusal = placeRefusal(statement, tokens, projectFolder);
        (statement.refusal ? review.refused : review.toConfirm).append(statement);
    }
    return review;
}

QString aiScriptRefusalText(const AiScriptReview &review) {
    QStringList lines{QStringLiteral("This script was made from an AI answer and was not run.")};
    for (const AiScriptStatement &statement : review.refused)
        lines << QStringLiteral("- ") + *statement.refusal;
    lines << QStringLiteral("Edit or remove these statements in the script, then run it again.");
    return lines.join(QLatin1Char('\n'));
}

} // namespace kto
