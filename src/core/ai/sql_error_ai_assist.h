#pragma once

// The SQL error assist's texts: what the model is told about a failed script, and the one XML element it
// answers with, turned into an explanation and a suggested statement. Pure text work.

#include "ai/description_parts.h"
#include "ai/sql_ai_suggestion_review.h"

#include <QString>
#include <optional>
#include <variant>

namespace kto {

QString buildSqlErrorAiSystemContext();
QString buildSqlErrorAiUserMessage(const QString &errorMessage, std::optional<int> failedStatementNumber,
                                   const QString &fullSqlScript, const QString &variablesSnapshot);
// The user message within `maxChars` characters, for the user's token limit: whole when it fits. Otherwise
// the failed statement (its end cut when even it is too long) and the statements nearest it that fit, the
// others standing as a comment that says which were left out; the error message is cut to half the room
// and the variables go when they no longer fit. `leftOut` names what was left out, for the notice.
FittedDescription fitSqlErrorAiUserMessage(const QString &errorMessage, std::optional<int> failedStatementNumber,
                                           const QString &fullSqlScript, const QString &variablesSnapshot,
                                           qsizetype maxChars);
// The fewest characters of a message that keeps the error message and the failed statement whole (the other
// statements and the variables left out as they must be): with less room the assist has nothing to ask about.
qsizetype sqlErrorAiMessageFloor(const QString &errorMessage, std::optional<int> failedStatementNumber,
                                 const QString &fullSqlScript, const QString &variablesSnapshot);
// Why nothing was sent under the user's limit: the instructions' size and the smallest limit that would serve.
QString sqlErrorAiLimitTooSmallText(int maxContextTokens, int instructionTokens, int smallestLimit);
// The part of an answer that should hold the element: fences dropped, the element cut out.
QString extractSqlErrorAssistXml(const QString &answer);
// A suggestion, or the message that says why the answer could not be read. Never throws.
using SqlErrorAiParseResult = std::variant<SqlErrorAiSuggestion, QString>;
SqlErrorAiParseResult parseSqlErrorAiResponse(const QString &answer);

} // namespace kto
