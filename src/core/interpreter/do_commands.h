#pragma once

#include <QString>
#include <optional>

namespace kto {

// The name as the target of a DO SCRIPT / DO FLOW statement: a single-quoted literal, inner quotes
// doubled, which parseDoCommandTargetLiteral reads back.
QString quotedDoCommandTarget(const QString &name);

// The target after DO SCRIPT / DO FLOW: a single- or double-quoted literal (doubled quotes made single)
// or one bare word, with nothing but white space after it; none otherwise.
std::optional<QString> parseDoCommandTargetLiteral(const QString &text);

struct DoScriptPayload {
    QString scriptName;
};

struct DoFlowPayload {
    QString flowName;
};

class DoScriptCommand {
public:
    // One line "DO SCRIPT target", keywords in any case, one optional ";".
    static std::optional<DoScriptPayload> tryParseDoScriptOnlyLine(const QString &line);
    // A statement whose only code line (comment and blank lines aside) is a DO SCRIPT line.
    static std::optional<DoScriptPayload> tryParseDoScriptOnlyStatement(const QString &statement);
};

class DoFlowCommand {
public:
    static std::optional<DoFlowPayload> tryParseDoFlowOnlyLine(const QString &line);
    static std::optional<DoFlowPayload> tryParseDoFlowOnlyStatement(const QString &statement);
};

} // namespace kto
