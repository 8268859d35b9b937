#include "ai/ai_explorer_sql.h"

#include "ai/model_file_access.h"
#include "ai/project_schema_reader.h"

#include "engine/duckdb_exception.h"
#include "interpreter/sql_statement_splitter.h"
#include "project/duckdb_manager.h"
#include "project/project_folder_scope.h"
#include "text/json.h"
#include "text/sql_text.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <functional>

namespace kto {

namespace {

const QRegularExpression &trailingSemicolons() {
    static const QRegularExpression semicolons(QStringLiteral(";+\\s*$"));
    return semicolons;
}

QString withoutTrailingSemicolons(const QString &sql) {
    QString text = sql.trimmed();
    text.remove(trailingSemicolons());
    return text.trimmed();
}

bool beginsReadOnly(const QString &sql) {
    const QString upper = sql.toUpper();
    return upper.startsWith(QLatin1String("SELECT")) || upper.startsWith(QLatin1String("WITH"));
}

} // namespace

QString aiExplorerInstructionText() {
    return QStringLiteral(
        "You are helping a user query their Korvel Zivavador project. The database is DuckDB.\n"
        "They will describe what data they want.\n"
        "- Use ONLY the table and column names from the metadata provided in the user message.\n"
        "- Return a single DuckDB SQL SELECT statement (DuckDB dialect only \u2014 not PostgreSQL, MySQL, or T-SQL) "
        "that produces the requested results.\n"
        "- Your response MUST contain the DuckDB SQL inside <sql>...</sql> tags. No other code blocks.\n"
        "- Return ONLY SELECT queries. No INSERT, UPDATE, DELETE, CREATE, or DROP.\n"
        "- Ensure the query is valid DuckDB SQL and will run without errors.\n");
}

QString aiExplorerUserMessage(const QString &question, const QString &description) {
    return QStringLiteral("<user_request>\n") + question.trimmed() + QStringLiteral("\n</user_request>\n\n") +
           description;
}

DescriptionParts describeProjectForAiExplorer(DuckDbManager &manager, const std::optional<QString> &projectPath,
                                              const QStringList &tableNames,
                                              const QList<AiExplorerScriptRef> &scripts) {
    DescriptionParts pieces;
    if (!projectPath)
        return pieces;
    ProjectOpenForReading open(manager, *projectPath);
    if (!tableNames.isEmpty()) {
        pieces.frame(QStringLiteral("<quindle_tables>\nKorvel tables and schema (use these names in your "
                                    "SELECT):\n\n"));
        for (const QString &table : tableNames) {
            QString text = QStringLiteral("Table: ") + table + QStringLiteral("\nSchema:\n");
            if (tableCameFromSettingsFile(manager, table))
                text += settingsTableWithheldText();
            else
                for (const DescribedColumn &column : describeProjectTable(manager, table))
                    text +=
                        QStringLiteral("  - ") + column.name + QStringLiteral(": ") + column.type + QLatin1Char('\n');
            pieces.item(QStringLiteral("table \"") + table + QLatin1Char('"'), text + QLatin1Char('\n'));
        }
        pieces.frame(QStringLiteral("</quindle_tables>\n"));
    }
    if (!scripts.isEmpty()) {
        pieces.frame(QStringLiteral("\n<quindle_scripts>\nExisting SQL scripts (for reference):\n\n"));
        for (const AiExplorerScriptRef &script : scripts) {
            if (script.scriptId.isEmpty())
                continue;
            const ResultRows rows = manager.querySingleStatement(
                QStringLiteral("SELECT body FROM kto_meta.sql_scripts WHERE script_id = ?"), {script.scriptId});
            const QString body = rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("body")).toString();
            pieces.item(QStringLiteral("script \"") + script.name + QLatin1Char('"'),
                        QStringLiteral("Script: ") + script.name + QLatin1Char('\n'));
            if (!body.isEmpty())
                pieces.body(QStringLiteral("the SQL of script \"") + script.name + QLatin1Char('"'),
                            body + QLatin1Char('\n'));
            pieces.frame(QStringLiteral("---\n"));
        }
        pieces.frame(QStringLiteral("</quindle_scripts>\n"));
    }
    return pieces;
}

QString buildAiExplorerBaggage(DuckDbManager &manager, const std::optional<QString> &projectPath,
                               const QStringList &tableNames, const QList<AiExplorerScriptRef> &scripts) {
    return describeProjectForAiExplorer(manager, projectPath, tableNames, scripts).wholeText();
}

QString extractContentFromAiResponse(const QString &answer) {
    const QString trimmed = answer.trimmed();
    if (!trimmed.startsWith(QLatin1Char('{')))
        return answer;
    const Json json = parseJson(trimmed);
    if (!json.is_object())
        return answer;
    const auto choices = json.find("choices");
    if (choices == json.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
        return answer;
    const Json &first = (*choices)[0];
    const auto message = first.find("message");
    if (message == first.end() || !message->is_object())
        return answer;
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string())
        return answer;
    return fromStd(content->get<std::string>()).trimmed();
}

QString stripAiSqlInvisibleAndNbsp(const QString &text) {
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0xFEFF:
        case 0x200B:
        case 0x200C:
        case 0x200D:
        case 0x2060: break;
        case 0x00A0: cleaned += QLatin1Char(' '); break;
        default: cleaned += c;
        }
    }
    return cleaned;
}

namespace {

// A model's SQL without invisible characters, with one kind of line end and without its code fence.
QString unfencedModelSql(const QString &sql) {
    QString text = stripAiSqlInvisibleAndNbsp(sql);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text = text.trimmed();
    if (text.startsWith(QLatin1String("```"))) {
        static const QRegularExpression opening(QStringLiteral("^```\\w*\\s*"));
        static const QRegularExpression closing(QStringLiteral("\\s*```\\s*$"));
        const QRegularExpressionMatch open = opening.match(text);
        if (open.hasMatch())
            text.remove(open.capturedStart(), open.capturedLength());
        const QRegularExpressionMatch close = closing.match(text);
        if (close.hasMatch())
            text.remove(close.capturedStart(), close.capturedLength());
        text = text.trimmed();
    }
    return text;
}

} // namespace

QString normalizeSqlForExecution(const QString &sql) {
    const QString text = unfencedModelSql(sql);
    if (text.isEmpty())
        return sql;
    for (const QString &part : text.split(QLatin1Char(';'))) {
        const QString statement = stripAiSqlInvisibleAndNbsp(part).trimmed();
        if (beginsReadOnly(statement))
            return withoutTrailingSemicolons(statement);
    }
    return withoutTrailingSemicolons(text);
}

QStringList aiExplorerStatementsNotRun(const QString &sql) {
    const QString run = normalizeSqlForExecution(sql).trimmed();
    QStringList others;
    bool runSeen = false;
    for (const QString &part : SqlStatementSplitter::splitStatements(unfencedModelSql(sql))) {
        const QString statement = withoutTrailingSemicolons(part);
        if (statement.isEmpty() || isCommentOrBlankOnly(statement))
            continue;
        const QString body = splitLeadingComments(statement).body.trimmed();
        if (!runSeen && (statement == run || body == run)) {
            runSeen = true;
            continue;
        }
        others.append(body.isEmpty() ? statement : body);
    }
    return others;
}

bool isSelectOnly(const QString &sql) {
    const QString upper = stripAiSqlInvisibleAndNbsp(sql).trimmed().toUpper();
    if (upper.isEmpty() || !beginsReadOnly(upper))
        return false;
    static const QList<QRegularExpression> writing = [] {
        QList<QRegularExpression> words;
        for (const char *word : {"INSERT", "UPDATE", "DELETE", "DROP", "CREATE", "ALTER", "TRUNCATE"})
            words.append(QRegularExpression(QStringLiteral("(?<![A-Z0-9_])%1(?![A-Z0-9_])").arg(QLatin1String(word)),
                                            QRegularExpression::CaseInsensitiveOption));
        return words;
    }();
    for (const QRegularExpression &word : writing)
        if (word.match(upper).hasMatch())
            return false;
    return true;
}

QString buildAiExplorerPreviewSql(const QString &statement) {
    return QStringLiteral("SELECT * FROM (") + withoutTrailingSemicolons(statement) +
           QStringLiteral(") AS __kto_ai_preview LIMIT %1").arg(kAiExplorerPreviewRows);
}

QString buildSqlScriptWithAiExplorerHeader(const std::optional<QString> &tableName, const QString &body,
                                           const QString &question) {
    QString text = QStringLiteral("-- Created: ") +
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                   QStringLiteral("\n-- Created by AI Explorer mode\n");
    if (tableName)
        text += QStringLiteral("-- Running this script creates/replaces table: \"") + *tableName +
                QStringLiteral("\" (CREATE OR REPLACE TABLE ... AS the SELECT below).\n");
    text += QStringLiteral("-- User query:\n");
    if (question.isEmpty())
        text += QStringLiteral("--   (none)\n");
    else
        for (const QString &line : question.split(QLatin1Char('\n')))
            text += QStringLiteral("--   ") + line + QLatin1Char('\n');
    return text + QStringLiteral("--\n") + body.trimmed();
}

namespace {

// The engine's verdict on one statement of a model: exactly one statement, prepared as a SELECT.
void requireOneSelect(Connection &connection, const QString &statement) {
    const qsizetype count = connection.statementCount(statement);
    if (count != 1)
        throw DuckDbException(QStringLiteral("The SQL must be exactly one statement; the engine found %1.").arg(count));
    const QByteArray text = statement.toUtf8();
    duckdb_prepared_statement prepared = nullptr;
    const bool ok = duckdb_prepare(connection.handle(), text.constData(), &prepared) == DuckDBSuccess;
    const QString error = ok ? QString() : QString::fromUtf8(duckdb_prepare_error(prepared));
    const duckdb_statement_type type = ok ? duckdb_prepared_statement_type(prepared) : DUCKDB_STATEMENT_TYPE_INVALID;
    duckdb_destroy_prepare(&prepared);
    if (!ok)
        throw DuckDbException(error);
    if (type != DUCKDB_STATEMENT_TYPE_SELECT)
        throw DuckDbException(QStringLiteral("Only a read-only SELECT query can run here."));
}

// Ends the transaction of runRolledBack: whatever the work did is undone.
struct RollbackRequest : std::exception {};

// Runs `work` on the project's connection inside a transaction that is always rolled back.
void runRolledBack(DuckDbManager &manager, const std::function<void(Connection &)> &work) {
    try {
        manager.runInTransaction([&](Connection &connection, const std::atomic<bool> &) {
            work(connection);
            throw RollbackRequest();
        });
    } catch (const RollbackRequest &) {}
}

} // namespace

AiExplorerCheckedSql checkAiExplorerSql(DuckDbManager &manager, const QString &sql) {
    const QString statement = normalizeSqlForExecution(sql);
    if (!isSelectOnly(statement))
        return {std::nullopt, QStringLiteral("Only read-only SELECT queries can run here. The SQL was not run."), true};
    // The query runs now: a pattern is judged by the files it matches now.
    const QStringList reads = modelFileReadRefusals(statement, QFileInfo(manager.projectPath()).absolutePath(),
                                                    PatternReads::judgedByMatches);
    if (!reads.isEmpty())
        return {std::nullopt,
                QStringLiteral("The query ") + reads.join(QStringLiteral(" It also ")) +
                    QStringLiteral(" The SQL was not run."),
                true};
    try {
        runRolledBack(manager, [&](Connection &connection) { requireOneSelect(connection, statement); });
    } catch (const std::exception &error) {
        return {std::nullopt, QString::fromUtf8(error.what())};
    }
    return {statement, {}};
}

AiExplorerPreview runAiExplorerPreview(DuckDbManager &manager, const QString &sql) {
    // The engine reads a relative path from the project's folder, where the check looked for it.
    const ProjectFolderScope folder(manager);
    const AiExplorerCheckedSql checked = checkAiExplorerSql(manager, sql);
    if (checked.refused)
        return {{}, {}, checked.error};
    if (!checked.statement)
        throw DuckDbException(checked.error);
    AiExplorerPreview preview;
    runRolledBack(manager, [&](Connection &connection) {
        requireOneSelect(connection, *checked.statement);
        const Result result = connection.querySingleSelect(buildAiExplorerPreviewSql(*checked.statement));
        for (const ResultColumn &column : result.columns())
            preview.columns.append(column.name);
        preview.rows = rowsFromResult(result);
    });
    return preview;
}

QString buildAiExplorerSaveAsTableSql(DuckDbManager &manager, const QString &tableName, const QString &sql) {
    const AiExplorerCheckedSql checked = checkAiExplorerSql(manager, sql);
    if (!checked.statement)
        throw DuckDbException(checked.error);
    QString statement = QStringLiteral("CREATE OR REPLACE TABLE ") + sqlQuoteIdentifier(tableName) +
                        QStringLiteral(" AS (") + *checked.statement + QLatin1Char(')');
    runRolledBack(manager, [&](Connection &connection) {
        if (connection.statementCount(statement) != 1)
            throw DuckDbException(QStringLiteral("The SQL must be exactly one statement."));
    });
    return statement;
}

} // namespace kto
