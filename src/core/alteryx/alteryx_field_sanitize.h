#pragma once

#include <QHash>
#include <QStringList>

namespace kto {

// Names and expressions taken from a workflow, made fit for this system's SQL.
class AlteryxFieldSanitize {
public:
    // A non-empty identifier of ASCII letters, digits and "_"; applying it twice gives the same name.
    static QString fieldName(const QString &name);
    // Up to three CDATA wrappings taken off; what stands around the first section is dropped.
    static QString unwrapCdata(const QString &text);
    // The five XML entities replaced, in a fixed order.
    static QString decodeXmlEntities(const QString &text);
    // What a field holds, as far as the workflow tells, by its sanitised name.
    enum class ValueKind { text, number };
    using FieldKinds = QHash<QString, ValueKind>;
    // The expression rewritten for DuckDB, token by token, so that text literals keep their content;
    // empty for an empty expression. "+" joins texts where one of its operands is a text (a literal, a text
    // function, a field of the kinds given as text) and adds otherwise.
    static QString expressionToDuckDb(const QString &expression, const FieldKinds &kinds = {});
    // The functions of the expression, as written, that have no translation keeping the meaning the
    // workflow gives them; a step computing it cannot give the tool's rows.
    static QStringList untranslatedFunctions(const QString &expression);
    // A part of an expression joined by "+" that cannot be given: its operands are a text and a number, or
    // none of them is known as either, so whether it adds or joins cannot be told.
    struct Addition {
        QString expression; // as written
        bool textAndNumber;
    };
    static QList<Addition> untoldAdditions(const QString &expression, const FieldKinds &kinds);
    // True when the engine's parser reads a translation as exactly one SQL expression, its Fetch calls
    // written as the generator writes them.
    static bool isOneSqlExpression(const QString &translation);
};

} // namespace kto
