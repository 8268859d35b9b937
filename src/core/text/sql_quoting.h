#pragma once

#include <QString>
#include <QStringList>

// Identifier quoting, literals and names every layer's SQL text shares: a table one part writes is found
// again by another only because both ask these functions.
namespace kto {

// The name as a DuckDB identifier: empty stays empty; one well-formed double-quoted identifier passes as
// it is; anything else is quoted (brackets too, which DuckDB does not read as quoting).
QString quoteTableName(const QString &name);
inline QString quoteFieldName(const QString &name) { return quoteTableName(name); }
// Each name through quoteFieldName, in order.
inline QStringList quoteFieldNames(const QStringList &names) {
    QStringList quoted;
    for (const QString &name : names)
        quoted.append(quoteFieldName(name));
    return quoted;
}
// Whether the text is exactly one double-quoted identifier whose inner quotes are all doubled.
bool isQuotedIdentifier(const QString &text);

// The variable qualified by the task key (unless it already ends in ".TaskNNN"), quoted.
QString quoteFlowVariableName(const QString &variableName, const QString &taskKey);

// Text safe inside a "--" comment: CR and LF become blanks, so the text cannot end the comment.
QString sqlCommentText(const QString &text);
// "-- " followed by the text made comment-safe, and a line break.
QString sqlCommentLine(const QString &text);

QString duckDbSingleQuotedPath(const QString &path);

QString quoteKnownFieldNamesInSqlExpression(const QString &expression, const QStringList &fieldNames);
// The same, each name found written as the qualifier (such as "p.") and the quoted name.
QString qualifyKnownFieldNamesInSqlExpression(const QString &expression, const QStringList &fieldNames,
                                              const QString &qualifier);
QString quoteUnsafeBareIdentifiersInSqlExpression(const QString &expression);

// Per-task temporary tables (Task001, M_Macro_Task002, Task005_Task001), left out of table lists.
bool isHiddenFlowTempTableName(const QString &tableName);

// Fractional numbers in SQL text: the shortest text that reads back as the value, with a digit after
// the point, in exponent form below 0.000001.
QString sqlNumberText(double value);

// An integer slot of a generated statement (a first-records count, a sample size) takes digits or exactly
// one {{placeholder}}, resolved when the script runs; anything else could change the statement.
bool isIntegerSlotText(const QString &text);

} // namespace kto
