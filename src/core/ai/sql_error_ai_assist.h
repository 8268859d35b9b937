#pragma once

// The SQL error assist's texts: what the model is told about a failed script, and the one XML element it
// answers with, turned into an explanation and a suggested statement. Pure text work.

#include "ai/sql_ai_suggestion_review.h"

#include <QString>
#include <optional>
#include <variant>

namespace kto {

QString buildSqlErrorAiSystemContext();
QString buildSqlErrorAiUserMessage(const QString &errorMessage, std::optional<int> failedStatementNumber,
                                   const QString &fullSqlScript, const QString &variablesSnapshot);
// The part of an answer that should hold the element: fences dropped, the element cut out.
QString extractSqlErrorAssistXml(const QString &answer);
// A suggestion, or the message that says why the answer could not be read. Never throws.
using SqlErrorAiParseResult = std::variant<SqlErrorAiSuggestion, QString>;
SqlErrorAiParseResult parseSqlErrorAiResponse(const QString &answer);

} // namespace kto
