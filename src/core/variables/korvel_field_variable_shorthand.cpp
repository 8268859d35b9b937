/*
 * Recognizes a short assignment that reads one field from a table's first row, and rewrites it as
 * DuckDB SQL. tryParse splits the text into variable, field and optional table; a table missing
 * there can be filled in from an upstream task before the SQL is built. The same parts can be
 * written back as shorthand, or wrapped around a virtual row when only the type is wanted. Text
 * that is not shorthand passes through or is reported as absent, but building SQL without a table
 * throws.
 */
#include "variables/korvel_field_variable_shorthand.h"

#include "project/duckdb_type_inference.h"
#include "text/sql_quoting.h"

#include <QRegularExpression>

namespace kto {

namespace {

// Group 1 is the name after the v, groups 2 to 4 are the three spellings of the field and 5 to 7
// those of the table. The callers rely on these numbers, so a new group must not shift them.
const QRegularExpression &statementPattern() {
    // Field and table alike: "quoted", 'quoted' (a name here, not a text value) or identifier.
    static const QRegularExpression pattern(
        QStringLiteral("^v([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([A-Za-z_][A-Za-z0-9_]*))"
                       "(?:\\s+FROM\\s+(?:\"([^\"]*)\"|'([^']*)'|([A-Za-z_][A-Za-z0-9_]*)))?\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A group that took no part in the match has a start of -1, which tells it apart from a quoted
// name that matched but is empty.
QString firstCaptured(const QRegularExpressionMatch &match, std::initializer_list<int> groups) {
    for (int group : groups)
        if (match.capturedStart(group) >= 0)
            return match.captured(group);
    return {};
}

std::optional<QString> nonBlank(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

const QString kTableNameWord = QStringLiteral("\"TableName\"");

// The value read as a lone field: the trimmed name and the unquoted field, no table.
std::optional<KorvelFieldVariableAssign> bareFieldAssign(const QString &value, const QString &name) {
    // Accepts Amount or 'Net Amount' but not SUM(Amount) or 5, which are left to be treated as
    // ordinary SQL expressions.
    if (!KorvelFieldVariableShorthand::isBareFieldReference(value))
        return std::nullopt;
    return KorvelFieldVariableAssign{name.trimmed(), KorvelFieldVariableShorthand::_stripQuotes(value), std::nullopt};
}

} // namespace

KorvelFieldVariableAssign KorvelFieldVariableAssign::withSourceTable(const QString &table) const {
    KorvelFieldVariableAssign copy = *this;
    // A blank table is stored as absent, so later checks have a single form of "no table" to deal
    // with.
    copy.sourceTable = nonBlank(table);
    return copy;
}

QString KorvelFieldVariableShorthand::removeTrailingSemicolons(const QString &text) {
    QString result = text.trimmed();
    // Trimming inside the loop also removes semicolons with spaces between them: "a ; ;" becomes
    // "a".
    while (result.endsWith(QLatin1Char(';')))
        result = result.chopped(1).trimmed();
    return result;
}

QString KorvelFieldVariableShorthand::_stripQuotes(const QString &text) {
    QString trimmed = text.trimmed();
    // A single quote character would pass the start and end tests as its own partner, so short
    // text is returned first.
    if (trimmed.size() < 2)
        return trimmed;
    // Removes one pair at most, and only when both ends carry the same quote.
    for (QChar quote : {QLatin1Char('"'), QLatin1Char('\'')})
        if (trimmed.startsWith(quote) && trimmed.endsWith(quote))
            return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

std::optional<KorvelFieldVariableAssign> KorvelFieldVariableShorthand::tryParse(const QString &statement) {
    const QString text = removeTrailingSemicolons(statement);
    if (text.isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch match = statementPattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Empty quotes satisfy the pattern, so a field that is blank after trimming has to be rejected
    // here.
    const QString field = firstCaptured(match, {2, 3, 4}).trimmed();
    if (field.isEmpty())
        return std::nullopt;
    // The prefix is rewritten in lower case and the rest keeps its case: "VRate = Amount FROM
    // Sales" gives vRate, Amount and Sales.
    return KorvelFieldVariableAssign{QLatin1Char('v') + match.captured(1), field,
                                     nonBlank(firstCaptured(match, {5, 6, 7}))};
}

bool KorvelFieldVariableShorthand::isBareFieldReference(const QString &text) {
    static const QRegularExpression fieldForm(QStringLiteral("^(?:\"[^\"]+\"|'[^']+'|[A-Za-z_][A-Za-z0-9_]*)$"));
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && !tryParse(trimmed) && fieldForm.match(trimmed).hasMatch();
}

std::optional<KorvelFieldVariableAssign>
KorvelFieldVariableShorthand::fromSetVariableEntry(const QString &upstreamTable, const QString &value,
                                                   const QString &name) {
    // A value that is a whole shorthand statement wins over the entry: its own variable name is
    // used, and the upstream table only fills in a missing FROM.
    if (std::optional<KorvelFieldVariableAssign> own = tryParse(value)) {
        if (!own->sourceTable)
            own = own->withSourceTable(upstreamTable);
        return own;
    }
    const QString trimmedName = name.trimmed();
    // A lone field name is also valid SQL, so it is read as shorthand only when the entry's name
    // starts with v in either case.
    if (!trimmedName.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
        return std::nullopt;
    std::optional<KorvelFieldVariableAssign> assign = bareFieldAssign(value, trimmedName);
    return assign ? std::optional(assign->withSourceTable(upstreamTable)) : std::nullopt;
}

// Leaves out FROM when the table is absent or blank, and tryParse accepts that form too.
QString KorvelFieldVariableShorthand::formatShorthandStatement(const KorvelFieldVariableAssign &assign) {
    // The statement is split at ";" and read again: a name with white space of any kind, a ";", a quote or
    // a comment mark must be one quoted name, or it would end the statement or start another.
    static const QRegularExpression needsQuotes(QStringLiteral("[\\s;'\"]|--|/\\*"));
    const QString field = needsQuotes.match(assign.field).hasMatch() ? quoteFieldName(assign.field) : assign.field;
    QString statement = assign.variableName + QStringLiteral(" = ") + field;
    if (std::optional<QString> table = nonBlank(assign.sourceTable.value_or(QString())))
        statement += QStringLiteral(" FROM ") + quoteTableName(*table);
    return statement + QLatin1Char(';');
}

QString KorvelFieldVariableShorthand::expandStatementIfShorthand(const QString &statement, const QString &taskKey) {
    const std::optional<KorvelFieldVariableAssign> assign = tryParse(statement);
    if (!assign)
        return statement;
    // Checked before the SQL is built so that the message can mention both ways of naming a table,
    // in a script and in a Set Variable task.
    if (!nonBlank(assign->sourceTable.value_or(QString())))
        throw ShorthandFormatError(QStringLiteral("Korvel variable shorthand requires a source table: use FROM ") +
                                   kTableNameWord +
                                   QStringLiteral(" in SQL scripts, or connect an upstream task in Set Variable."));
    return toSetVariableSql(*assign, taskKey);
}

// The variable name is quoted together with the task key, so the same short name can be used by
// several tasks. The field and table become a scalar subquery on the right.
QString KorvelFieldVariableShorthand::toSetVariableSql(const KorvelFieldVariableAssign &assign,
                                                       const QString &taskKey) {
    return QStringLiteral("SET VARIABLE ") + quoteFlowVariableName(assign.variableName.trimmed(), taskKey) +
           QStringLiteral(" = ") + firstRowSubquery(assign.field, assign.sourceTable.value_or(QString())) +
           QLatin1Char(';');
}

QString KorvelFieldVariableShorthand::firstRowSubquery(const QString &field, const QString &table) {
    const QString trimmedTable = table.trimmed();
    if (trimmedTable.isEmpty())
        throw ShorthandFormatError(
            QStringLiteral("Korvel variable shorthand requires a source table (connect an upstream task or add FROM ") +
            kTableNameWord + QStringLiteral(")."));
    // LIMIT alone does not say which row is returned; ordering by rowid makes it the table's
    // first. An empty table yields NULL, as a scalar subquery without rows does.
    return QStringLiteral("(SELECT ") + quoteFieldName(field.trimmed()) + QStringLiteral(" FROM ") +
           quoteTableName(trimmedTable) + QStringLiteral(" ORDER BY rowid LIMIT 1)");
}

// Builds the same query shape as firstRowSubquery, but over typed NULL columns, so the type can be
// found without the real table. A table named in the shorthand is ignored in favour of the
// upstream fields. Other values are returned trimmed.
QString KorvelFieldVariableShorthand::expandRhsForTypeProbe(const QList<AclField> &upstreamFields, const QString &value,
                                                            const QString &name) {
    std::optional<KorvelFieldVariableAssign> assign = tryParse(value);
    if (!assign && name.trimmed().toLower().startsWith(QLatin1Char('v')))
        assign = bareFieldAssign(value, name);
    if (!assign)
        return value.trimmed();
    return QStringLiteral("(SELECT ") + quoteFieldName(assign->field) + QStringLiteral(" FROM (") +
           DuckDbTypeInference::buildVirtualSchemaSelect(upstreamFields, true) +
           QStringLiteral(") AS __kto_src ORDER BY rowid LIMIT 1)");
}

} // namespace kto
