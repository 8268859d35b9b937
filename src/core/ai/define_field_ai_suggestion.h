#pragma once

// The Define Field assist's answer: one <define_field_assist> element turned into a suggestion, its
// double-quoted text values rewritten as SQL string literals, and the names it uses checked against the
// upstream fields and the task variables. Pure text work; nothing here throws.

#include "model/codecs/field_definition.h"
#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace kto {

enum class DefineFieldAiMode { basic, conditional, staticField };

struct DefineFieldAiSuggestion {
    QString description;
    QString fieldName;
    DefineFieldAiMode mode = DefineFieldAiMode::basic;
    QString formula; // the default when no condition holds, in the conditional mode
    std::optional<QString> staticSourceField;
    QList<FieldCondition> conditions; // only in the conditional mode

    bool operator==(const DefineFieldAiSuggestion &other) const = default;
};

// Exactly one of the two.
using DefineFieldAiParseResult = std::variant<DefineFieldAiSuggestion, QString>;

// The part of an answer that should hold the element: fences dropped, the element cut out.
QString extractDefineFieldAssistXml(const QString &answer);
DefineFieldAiParseResult parseDefineFieldAiResponse(const QString &answer);

// Why a suggestion may not reach the editor: the files its formula or conditions read outside the project's
// folder (`projectFolder`), as the task would compute them; empty when it reads none.
QString defineFieldAiFileRefusal(const DefineFieldAiSuggestion &suggestion, const QString &projectFolder);

// Double-quoted runs that name no input field become single-quoted string literals.
DefineFieldAiSuggestion normalizeDefineFieldAiSqlQuotes(const DefineFieldAiSuggestion &suggestion,
                                                        const QList<AclField> &inputFields);
QString normalizeAiFormulaStringQuotes(const QString &text, const QSet<QString> &knownFieldNames);

// Warnings for placeholders, a static source and bare names that are neither input fields nor task
// variables; duplicates dropped, first kept.
QStringList validateDefineFieldAiReferences(const QList<AclField> &inputFields,
                                            const QList<TaskScalarVariable> &propagatedVariables,
                                            const DefineFieldAiSuggestion &suggestion);
// The identifier tokens of a text outside placeholders and quoted runs, in order.
QStringList defineFieldIdentifierTokens(const QString &text);

} // namespace kto
