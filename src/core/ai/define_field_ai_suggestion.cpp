/*
 * Turns the model's answer into a suggestion and provides the checks on it. The parser cuts the
 * XML element out of the answer, reads it with QDomDocument and returns either a suggestion or a
 * sentence saying what was wrong. Quote rewriting, name warnings and the file refusal are separate
 * steps on a parsed suggestion, which the caller has to run itself. They share the regular
 * expressions for quoted runs and placeholders, and compare names without regard to case.
 */
#include "ai/define_field_ai_suggestion.h"

#include "ai/model_file_access.h"

#include <QDomDocument>
#include <QRegularExpression>

namespace kto {

namespace {

// A quoted run: the quote, characters other than the quote or a backslash (a backslash takes the next
// character with it), the closing quote.
const QRegularExpression &doubleQuotedRun() {
    // Group 1 is the text between the quotes, which the quote rewriting needs. The dot option
    // matters only after a backslash, where it lets the escaped character be a line break.
    static const QRegularExpression run(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"),
                                        QRegularExpression::DotMatchesEverythingOption);
    return run;
}

// Has no capture group because such runs are only blanked out. An SQL literal with a doubled
// quote, 'it''s', matches as two neighbouring runs, 'it' and 's', and so disappears completely.
const QRegularExpression &singleQuotedRun() {
    static const QRegularExpression run(QStringLiteral(R"re('(?:[^'\\]|\\.)*')re"),
                                        QRegularExpression::DotMatchesEverythingOption);
    return run;
}

// The captured name may carry spaces from inside the braces, so it has to be trimmed before a
// lookup. Empty braces do not match.
const QRegularExpression &placeholder() {
    static const QRegularExpression braces(QStringLiteral(R"(\{\{([^}]+)\}\})"));
    return braces;
}

// Looks at direct children only, so a tag nested deeper is not mistaken for one of this element. A
// missing child and an empty one both give an empty string.
QString textOf(const QDomElement &element, const QString &name) {
    const QDomElement child = element.firstChildElement(name);
    return child.isNull() ? QString() : child.text().trimmed();
}

// Blank counts as absent, so the static mode check can simply ask whether a value is set.
std::optional<QString> optionalTextOf(const QDomElement &element) {
    const QString text = textOf(element, QStringLiteral("static_source_field"));
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// Both sides of a lookup must be in this form: " Amount " and "amount" give the same key.
QString normalizedKey(const QString &name) { return name.trimmed().toLower(); }

// SQL words and functions that are not names of fields. Entries must be lower case, because tokens
// are lowered before the lookup; a function not listed here draws a warning unless a field or
// variable has its name.
const QSet<QString> &neverReported() {
    static const QSet<QString> words{
        "and",      "or",     "not",     "if",        "then",     "else",      "case",    "when",    "end",
        "as",       "is",     "null",    "true",      "false",    "in",        "like",    "between", "cast",
        "coalesce", "upper",  "lower",   "trim",      "length",   "substring", "replace", "concat",  "abs",
        "round",    "floor",  "ceil",    "sqrt",      "power",    "mod",       "min",     "max",     "sum",
        "avg",      "count",  "date",    "timestamp", "interval", "extract",   "year",    "month",   "day",
        "hour",     "minute", "second",  "strftime",  "fetch",    "lead",      "lag",     "over",    "order",
        "by",       "rowid",  "qualify", "where",     "select",   "from",      "update",  "set",     "varchar",
        "integer",  "double", "decimal", "numeric",   "boolean",  "text"};
    return words;
}

} // namespace

// Accepts an answer with a code fence, with prose around the element, or with neither. When no
// element is found the remaining text is returned, and the parser repeats the search to detect
// that.
QString extractDefineFieldAssistXml(const QString &answer) {
    QString text = answer.trimmed();
    if (text.startsWith(QLatin1String("```"))) {
        QStringList lines = text.split(QLatin1Char('\n'));
        // A fence with no second line is left alone, since removing its first line would remove
        // the whole answer; the tag search below still finds an element in it.
        if (lines.size() >= 2) {
            lines.removeFirst();
            while (!lines.isEmpty() && lines.last().trimmed().startsWith(QLatin1String("```")))
                lines.removeLast();
            text = lines.join(QLatin1Char('\n')).trimmed();
        }
    }
    // The closing bracket is left out of the search text so that a tag with attributes is found
    // too.
    const qsizetype start = text.indexOf(QLatin1String("<define_field_assist"));
    if (start < 0)
        return text;
    const QString endTag = QStringLiteral("</define_field_assist>");
    const qsizetype end = text.indexOf(endTag);
    // An answer broken off before the end tag is passed on from the start tag, so the XML parser
    // reports it as malformed.
    if (end < 0)
        return text.mid(start);
    // With the start at 5, the end tag at 100 and its length of 22, the cut is 100 + 22 - 5 = 117
    // characters, end tag included.
    return text.mid(start, end + endTag.size() - start);
}

// A returned string is the error and a returned suggestion the success. Checks run in order and
// the first failure ends the parse, so one problem is reported at a time.
DefineFieldAiParseResult parseDefineFieldAiResponse(const QString &answer) {
    const QString xml = extractDefineFieldAssistXml(answer);
    if (!xml.contains(QLatin1String("<define_field_assist")))
        return QStringLiteral("AI response did not include a <define_field_assist> block.");
    QDomDocument document;
    QString xmlError;
    int line = 0, column = 0;
    // Line and column count from the start of the cut-out element, not of the whole answer. A
    // formula with a bare less-than sign, such as Amount < 5, is malformed XML and is reported
    // here.
    if (!document.setContent(xml, &xmlError, &line, &column))
        return QStringLiteral("Could not parse AI XML: %1 (line %2, column %3)").arg(xmlError).arg(line).arg(column);
    const QDomElement root = document.documentElement();
    // QDomDocument leaves localName empty when it parses without namespaces, hence the fallback to
    // the tag name. The comparison then rejects longer names that merely begin like the expected
    // one, which the earlier text search lets through.
    const QString rootName = root.localName().isEmpty() ? root.tagName() : root.localName();
    if (rootName != QLatin1String("define_field_assist"))
        return QStringLiteral("Expected root element <define_field_assist>.");
    DefineFieldAiSuggestion suggestion;
    suggestion.description = textOf(root, QStringLiteral("description"));
    suggestion.fieldName = textOf(root, QStringLiteral("field_name"));
    const QString mode = textOf(root, QStringLiteral("mode")).toLower();
    suggestion.formula = textOf(root, QStringLiteral("formula"));
    suggestion.staticSourceField = optionalTextOf(root);
    if (suggestion.fieldName.isEmpty())
        return QStringLiteral("AI response is missing <field_name>.");
    // A missing mode means basic, while an unrecognised one is an error, so a misspelt mode is not
    // silently applied as basic.
    if (mode == QLatin1String("conditional"))
        suggestion.mode = DefineFieldAiMode::conditional;
    else if (mode == QLatin1String("static"))
        suggestion.mode = DefineFieldAiMode::staticField;
    else if (mode.isEmpty() || mode == QLatin1String("basic"))
        suggestion.mode = DefineFieldAiMode::basic;
    else
        return QStringLiteral("Unknown <mode> \"%1\" (expected basic, conditional, or static).").arg(mode);
    // Static mode alone may come without a formula, since its value is carried from the source
    // field.
    if (suggestion.mode == DefineFieldAiMode::basic && suggestion.formula.isEmpty())
        return QStringLiteral("Basic mode requires a non-empty <formula>.");
    if (suggestion.mode == DefineFieldAiMode::conditional && suggestion.formula.isEmpty())
        return QStringLiteral("Conditional mode requires a default <formula>.");
    if (suggestion.mode == DefineFieldAiMode::staticField && !suggestion.staticSourceField)
        return QStringLiteral("Static mode requires <static_source_field>.");
    if (suggestion.mode == DefineFieldAiMode::conditional) {
        // Finds the rules at any depth, so the wrapping element is not required. They are appended
        // in document order, which is the order of the rules.
        const QDomNodeList conditions = root.elementsByTagName(QStringLiteral("condition"));
        for (int i = 0; i < conditions.size(); ++i) {
            const QDomElement condition = conditions.at(i).toElement();
            const QString when = textOf(condition, QStringLiteral("when"));
            const QString value = textOf(condition, QStringLiteral("value"));
            // A rule lacking either half is dropped; the parse fails only when no complete rule
            // remains.
            if (!when.isEmpty() && !value.isEmpty())
                suggestion.conditions.append({when, value});
        }
        if (suggestion.conditions.isEmpty())
            return QStringLiteral("Conditional mode requires at least one <condition> with <when> and <value>.");
    }
    return suggestion;
}

// `knownFieldNames` must hold trimmed lower-case names, as normalizeDefineFieldAiSqlQuotes builds
// them; a name in another form would not be recognised and its quoted use would become text.
QString normalizeAiFormulaStringQuotes(const QString &text, const QSet<QString> &knownFieldNames) {
    if (!text.contains(QLatin1Char('"')))
        return text;
    QString result;
    qsizetype last = 0;
    // `last` marks the end of the previous run, so the text between runs is copied unchanged.
    for (auto it = doubleQuotedRun().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += text.mid(last, match.capturedStart() - last);
        const QString inner = match.captured(1);
        // A quoted field name stays an identifier. Anything else becomes a literal with its
        // apostrophes doubled: "High" turns into 'High', and "it's" into 'it''s'.
        if (knownFieldNames.contains(normalizedKey(inner)))
            result += match.captured(0);
        else
            result +=
                QLatin1Char('\'') + QString(inner).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        last = match.capturedEnd();
    }
    // Copies the rest, including a double quote that is never closed, because that forms no run.
    return result + text.mid(last);
}

// Works on a copy and rewrites only the expressions; the static source is a plain field name and
// stays as it came.
DefineFieldAiSuggestion normalizeDefineFieldAiSqlQuotes(const DefineFieldAiSuggestion &suggestion,
                                                        const QList<AclField> &inputFields) {
    QSet<QString> known;
    for (const AclField &field : inputFields)
        known.insert(normalizedKey(field.name()));
    DefineFieldAiSuggestion normalized = suggestion;
    normalized.formula = normalizeAiFormulaStringQuotes(suggestion.formula, known);
    for (FieldCondition &condition : normalized.conditions) {
        condition.condition = normalizeAiFormulaStringQuotes(condition.condition, known);
        condition.value = normalizeAiFormulaStringQuotes(condition.value, known);
    }
    return normalized;
}

// Each removed run leaves a space, so its neighbours do not merge: a{{x}}b gives a and b.
// Single-quoted runs go before double-quoted ones, so a double quote inside a text literal
// vanishes with the literal. A dotted name gives one token per part.
QStringList defineFieldIdentifierTokens(const QString &text) {
    QString stripped = text;
    stripped.replace(placeholder(), QStringLiteral(" "));
    stripped.replace(singleQuotedRun(), QStringLiteral(" "));
    stripped.replace(doubleQuotedRun(), QStringLiteral(" "));
    static const QRegularExpression identifier(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
    QStringList tokens;
    for (auto it = identifier.globalMatch(stripped); it.hasNext();)
        tokens.append(it.next().captured(0));
    return tokens;
}

QStringList validateDefineFieldAiReferences(const QList<AclField> &inputFields,
                                            const QList<TaskScalarVariable> &propagatedVariables,
                                            const DefineFieldAiSuggestion &suggestion) {
    QSet<QString> fields, variables;
    for (const AclField &field : inputFields)
        fields.insert(normalizedKey(field.name()));
    for (const TaskScalarVariable &variable : propagatedVariables) {
        // A variable may be written with its qualified or its base name, so both are accepted.
        variables.insert(normalizedKey(variable.qualifiedName));
        variables.insert(normalizedKey(variable.baseVariableName));
    }
    const auto known = [&](const QString &name) {
        const QString key = name.toLower();
        return fields.contains(key) || variables.contains(key);
    };
    // The static source is scanned like an expression, so an unknown one can draw both its own
    // warning and the one for bare names.
    QStringList texts{suggestion.formula};
    if (suggestion.staticSourceField)
        texts.append(*suggestion.staticSourceField);
    for (const FieldCondition &condition : suggestion.conditions)
        texts << condition.condition << condition.value;

    // Three lists keep the warnings grouped by kind, whatever text they come from.
    QStringList placeholders, sources, identifiers;
    for (const QString &text : texts)
        for (auto it = placeholder().globalMatch(text); it.hasNext();) {
            const QString inner = it.next().captured(1).trimmed();
            if (!inner.isEmpty() && !known(inner))
                placeholders.append(
                    QStringLiteral("Variable reference \"{{%1}}\" is not in propagated variables.").arg(inner));
        }
    // Only input fields count here; the name of a task variable does not satisfy a static source.
    if (suggestion.mode == DefineFieldAiMode::staticField && suggestion.staticSourceField) {
        const QString source = suggestion.staticSourceField->trimmed();
        if (!source.isEmpty() && !fields.contains(source.toLower()))
            sources.append(QStringLiteral("Static source field \"%1\" is not in input fields.").arg(source));
    }
    // Tokens of one character are passed over, as are the listed SQL words and known names.
    for (const QString &text : texts)
        for (const QString &token : defineFieldIdentifierTokens(text))
            if (!neverReported().contains(token.toLower()) && !known(token) && token.size() >= 2)
                identifiers.append(
                    QStringLiteral("Reference \"%1\" is not in propagated fields or variables.").arg(token));
    QStringList warnings;
    // A name used in both the formula and a condition produces the same sentence twice; the first
    // one stays.
    for (const QString &warning : placeholders + sources + identifiers)
        if (!warnings.contains(warning))
            warnings.append(warning);
    return warnings;
}

QString defineFieldAiFileRefusal(const DefineFieldAiSuggestion &suggestion, const QString &projectFolder) {
    QStringList expressions{suggestion.formula};
    for (const FieldCondition &condition : suggestion.conditions)
        expressions << condition.condition << condition.value;
    QStringList reads;
    for (const QString &expression : expressions)
        if (!expression.trimmed().isEmpty())
            reads << modelExpressionFileReadRefusals(expression, projectFolder);
    reads.removeDuplicates();
    if (reads.isEmpty())
        return {};
    // The entries are joined as continuations of one subject, "its formula ... It also ...", so
    // each has to begin with a verb and end its own sentence.
    return QStringLiteral("The suggestion was not applied: its formula ") + reads.join(QStringLiteral(" It also ")) +
           QStringLiteral(" Formulas from an AI answer may read files only inside the project's folder.");
}

} // namespace kto
