#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// Lines as every script operation cuts them: at "\r?\n" (a lone carriage return is no line break).
QStringList splitScriptLines(const QString &text);

// The one splitter of scripts into statements, shared by the interpreter and the failed-statement
// locator so that their statement numbers agree. Quotes, line comments, nested block comments and
// dollar-quoted strings are read as the engine reads them: a ";" inside them ends nothing.
class SqlStatementSplitter {
public:
    // Trimmed, non-empty statements without their ";".
    static QStringList splitStatements(const QString &script);
    // A statement whose first code line is a DO SCRIPT / DO FLOW line followed by more code is cut
    // into the lines before it, the DO line and the rest (the generator writes DO lines without ";").
    static QStringList splitTrailingSqlAfterDo(const QString &statement);

private:
    static void flushBuffer(QStringList &result, QString &buffer);
    static bool isStandaloneDoEmbedLine(const QString &line);
};

// True when the text holds at least one comment line and nothing but comment and blank lines.
bool isCommentOrBlankOnly(const QString &text);

struct LeadingComments {
    std::optional<QString> comments; // the leading comment lines, trimmed, joined by line feeds
    QString body;                    // from the first code line on, trimmed
};
LeadingComments splitLeadingComments(const QString &statement);

// Finds the step-marker comment that the generator writes ahead of each task; group 1 is the task name.
class SqlStepMarker {
public:
    static const QRegularExpression &pattern();
    // The task name of a marker line (trimmed), or none.
    static std::optional<QString> taskNameOf(const QString &line);
    // The step number of a marker line, or none.
    static std::optional<int> stepNumberOf(const QString &line);
};

} // namespace kto
