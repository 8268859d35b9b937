#pragma once

// The AI Explorer's texts and the rules that decide which SQL from a model runs. Model SQL never runs as
// it comes: it is cut to one statement, held to the read-only rule, checked by the engine's own parser
// (exactly one statement, prepared as a SELECT), and the preview runs inside a transaction that is
// rolled back, whatever the statement did.

#include "ai/description_parts.h"
#include "project/result_row.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;

// A script of the sidebar, as the Explorer lists it.
struct AiExplorerScriptRef {
    QString scriptId;
    QString name;
};

// The project context of every Explorer request.
QString aiExplorerInstructionText();
// "<user_request>", the trimmed question, "</user_request>", an empty line and the description.
QString aiExplorerUserMessage(const QString &question, const QString &description);
// The tables' schemas and the scripts' bodies; empty without a project path. Opens the project when it is
// not open and closes it again, also after a failure, which is raised.
QString buildAiExplorerBaggage(DuckDbManager &manager, const std::optional<QString> &projectPath,
                               const QStringList &tableNames, const QList<AiExplorerScriptRef> &scripts);
// The same as pieces, to be cut to the request's token limit.
DescriptionParts describeProjectForAiExplorer(DuckDbManager &manager, const std::optional<QString> &projectPath,
                                              const QStringList &tableNames, const QList<AiExplorerScriptRef> &scripts);

// The content of a chat-completion JSON pasted as the answer; any other text unchanged.
QString extractContentFromAiResponse(const QString &answer);
// Byte-order marks and zero-width characters removed, no-break spaces made blanks.
QString stripAiSqlInvisibleAndNbsp(const QString &text);
// The first statement that begins with SELECT or WITH, fences and a trailing ";" removed.
QString normalizeSqlForExecution(const QString &sql);
// The statements of a model's SQL beside the one normalizeSqlForExecution picks, in the answer's order: the
// Explorer runs none of them. Comments alone are no statement.
QStringList aiExplorerStatementsNotRun(const QString &sql);
// Begins with SELECT or WITH and names none of the writing keywords as a whole word.
bool isSelectOnly(const QString &sql);
QString buildAiExplorerPreviewSql(const QString &statement);
QString buildSqlScriptWithAiExplorerHeader(const std::optional<QString> &tableName, const QString &body,
                                           const QString &question);

// The statement that may run, or why none may.
struct AiExplorerCheckedSql {
    std::optional<QString> statement;
    QString error;
    bool refused = false; // by the read-only rule or a file it would read, before the engine saw it
};
// Normalises, applies the read-only rule, refuses reads of files outside the project's folder, then asks
// the engine: exactly one statement that prepares as a SELECT. Nothing runs. Needs an open project (the statement's
// tables must resolve).
AiExplorerCheckedSql checkAiExplorerSql(DuckDbManager &manager, const QString &sql);

struct AiExplorerPreview {
    QStringList columns;
    ResultRows rows;                // at most 200
    std::optional<QString> refusal; // the check's reason when it let nothing reach the engine
};
// Checks the SQL, then runs its preview in a transaction that is always rolled back. A refusal of the check
// is returned; the engine's error, when the statement does not prepare or fails, is thrown as
// DuckDbException. DuckDbManager::cancelActiveOperation stops it.
AiExplorerPreview runAiExplorerPreview(DuckDbManager &manager, const QString &sql);

// "CREATE OR REPLACE TABLE <name> AS (<statement>)" of exactly the checked statement; throws the check's
// error as DuckDbException when the SQL is not a checked read-only statement.
QString buildAiExplorerSaveAsTableSql(DuckDbManager &manager, const QString &tableName, const QString &sql);

constexpr int kAiExplorerPreviewRows = 200;

} // namespace kto
