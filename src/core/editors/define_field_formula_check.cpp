#include "editors/define_field_formula_check.h"

#include "help/formula_placeholder_catalog.h"
#include "interpreter/engine_statement_reader.h"
#include "project/duckdb_type_inference.h"
#include "sqlgen/define_field_generator.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace kto {

namespace {

const QRegularExpression &variableReferencePattern() {
    static const QRegularExpression pattern(QStringLiteral("\\{\\{([^}]+)\\}\\}"));
    return pattern;
}

DefineFieldFormulaCheckResult failure(const QString &message) { return {false, message, {}, {}, {}}; }

QString okMessage(const QString &category, const QString &sqlType) {
    return QStringLiteral("Formula OK. Inferred field type: ") + category + QStringLiteral(" (") + sqlType +
           QStringLiteral(").");
}

std::optional<DefineFieldFormulaCheckResult> structuralRefusal(const DefineFieldFormulaCheckInput &input) {
    if (input.formula.trimmed().isEmpty())
        return DefineFieldFormulaCheckResult::enterFormulaFirst();
    if (input.isConditional && input.conditions.isEmpty())
        return DefineFieldFormulaCheckResult::noConditions();
    return std::nullopt;
}

QString categoryOfVariableType(const QString &dataType) {
    if (dataType == QLatin1String("Integer") || dataType == QLatin1String("Decimal"))
        return QStringLiteral("Numeric");
    if (dataType == QLatin1String("Logical"))
        return QStringLiteral("Logical");
    if (dataType == QLatin1String("Date") || dataType == QLatin1String("DateTime"))
        return QStringLiteral("Datetime");
    return QStringLiteral("Character");
}

const TaskScalarVariable *variableNamed(const QString &name, const QList<TaskScalarVariable> &variables) {
    for (const TaskScalarVariable &v : variables)
        if (v.qualifiedName == name || v.baseVariableName == name || v.qualifiedName.toLower() == name.toLower())
            return &v;
    return nullptr;
}

// Each reference written exactly as "{{name}}" becomes the variable's typed constant; the longest qualified
// names go first, so vCount.Task12 is not cut into by vCount.
QString withTypedVariableConstants(QString expression, QList<TaskScalarVariable> variables) {
    std::stable_sort(variables.begin(), variables.end(), [](const TaskScalarVariable &a, const TaskScalarVariable &b) {
        return a.qualifiedName.size() > b.qualifiedName.size();
    });
    for (const TaskScalarVariable &v : variables) {
        const QString constant = DuckDbTypeInference::variableTypedConstant(v.dataType);
        expression.replace(QStringLiteral("{{") + v.qualifiedName + QStringLiteral("}}"), constant);
        if (v.baseVariableName != v.qualifiedName)
            expression.replace(QStringLiteral("{{") + v.baseVariableName + QStringLiteral("}}"), constant);
    }
    return expression.replace(variableReferencePattern(),
                              DuckDbTypeInference::variableTypedConstant(QStringLiteral("Integer")));
}

QString placeholderRefusal(const QStringList &words) {
    return QStringLiteral("Replace placeholder") + (words.size() > 1 ? QStringLiteral("s") : QString()) +
           QStringLiteral(": ") + words.join(QStringLiteral(", "));
}

std::optional<QString> obviousCategory(const QString &formula, const DefineFieldFormulaCheckInput &input,
                                       const QList<TaskScalarVariable> &variables) {
    if (auto category = DuckDbTypeInference::syncAclCategoryIfObvious(formula, input.inputFields))
        return category;
    return aclCategoryFromPlaceholderOnlyFormula(formula, variables);
}

QString fallbackSqlType(const QString &category) {
    if (category == QLatin1String("Numeric"))
        return QStringLiteral("BIGINT");
    if (category == QLatin1String("Logical"))
        return QStringLiteral("BOOLEAN");
    return QStringLiteral("VARCHAR");
}

} // namespace

QString doublePrecisionDivisionNote() {
    return QStringLiteral(" Its division is worked out in double precision: only the first 15 significant digits "
                          "of the result are exact, so an amount past them is rounded.");
}

QString exactDivisionNote(int places) {
    return QStringLiteral(" Its division is worked out exactly and kept to %1 decimal places; where a field it "
                          "divides holds doubles when the flow runs, the quotient is a double, exact to 15 "
                          "significant digits.")
        .arg(places);
}

DefineFieldFormulaCheckResult DefineFieldFormulaCheckResult::enterFormulaFirst() {
    return failure(QStringLiteral("Enter a default formula first."));
}
DefineFieldFormulaCheckResult DefineFieldFormulaCheckResult::noConditions() {
    return failure(QStringLiteral("Conditional field is on but no conditions have been added."));
}
DefineFieldFormulaCheckResult DefineFieldFormulaCheckResult::notValid() {
    return failure(QStringLiteral("Formula not valid."));
}
DefineFieldFormulaCheckResult DefineFieldFormulaCheckResult::staticField() {
    return {true, QStringLiteral("Static Field does not use a formula."), {}, {}, {}};
}

QList<TaskScalarVariable> variablesForFormulaCheck(const QString &formula, const QList<TaskScalarVariable> &variables,
                                                   const SessionVariableTypeReader &sessionTypes) {
    QList<TaskScalarVariable> result = variables;
    QSet<QString> known;
    for (const TaskScalarVariable &v : variables) {
        known.insert(v.qualifiedName.toLower());
        known.insert(v.baseVariableName.toLower());
    }
    for (auto it = variableReferencePattern().globalMatch(formula); it.hasNext();) {
        const QString name = it.next().captured(1).trimmed();
        if (name.isEmpty() || known.contains(name.toLower()))
            continue;
        const std::optional<QString> duckType = sessionTypes ? sessionTypes(name) : std::nullopt;
        const QString key = taskKeySuffixFromQualifiedName(name).value_or(QString());
        TaskScalarVariable added;
        added.baseVariableName = baseNameFromQualifiedOrPlain(name);
        added.qualifiedName = name;
        added.sourceTaskId = key.isEmpty() ? name : key;
        added.sourceTableName = added.sourceTaskId;
        added.sourceColumnName = QStringLiteral("variable_value");
        // typeof() of a variable the session has never set is NULL: no answer.
        const bool typed =
            duckType && !duckType->isEmpty() &&
            QString(*duckType).remove(QLatin1Char('"')).compare(QLatin1String("NULL"), Qt::CaseInsensitive);
        added.dataType =
            typed ? DuckDbTypeInference::duckTypeToPropagatedDataType(*duckType) : QStringLiteral("Integer");
        result.append(added);
        known.insert(name.toLower());
    }
    return result;
}

std::optional<QString> aclCategoryFromPlaceholderOnlyFormula(const QString &formula,
                                                             const QList<TaskScalarVariable> &variables) {
    const QString trimmed = formula.trimmed();
    static const QRegularExpression other(QStringLiteral("[^+\\s]"));
    if (!variableReferencePattern().match(trimmed).hasMatch() ||
        QString(trimmed).replace(variableReferencePattern(), QStringLiteral(" ")).contains(other))
        return std::nullopt;
    std::optional<QString> running;
    for (auto it = variableReferencePattern().globalMatch(trimmed); it.hasNext();) {
        const TaskScalarVariable *variable = variableNamed(it.next().captured(1).trimmed(), variables);
        if (!variable)
            return std::nullopt;
        const QString category = categoryOfVariableType(variable->dataType);
        if (!running || *running == category)
            running = category;
        else if (*running == QLatin1String("Numeric") || category == QLatin1String("Numeric"))
            running = QStringLiteral("Numeric");
        else
            running = QStringLiteral("Character");
    }
    return running;
}

std::optional<DefineFieldSyntaxRefusal> defineFieldSyntaxRefusal(const DefineFieldFormulaCheckInput &input) {
    QStringList fieldNames;
    for (const AclField &field : input.inputFields)
        fieldNames.append(field.name());
    for (const DefineFieldExpressionPart &part :
         defineFieldExpressionParts(input.conditions, fieldNames, input.formula, input.isConditional)) {
        if (engineReadsOneExpression(part.sql))
            continue;
        return DefineFieldSyntaxRefusal{part, engineExpressionSyntaxError(part.sql).value_or(QStringLiteral(
                                                  "it would end the statement that holds it, add another statement or "
                                                  "clause to it, or comment out the rest"))};
    }
    return std::nullopt;
}

DefineFieldFormulaCheckResult checkDefineFieldFormula(const DefineFieldFormulaCheckInput &input,
                                                      const SessionVariableTypeReader &sessionTypes,
                                                      DuckDbManager *project) {
    if (const auto refusal = structuralRefusal(input))
        return *refusal;
    const QString formula = input.formula.trimmed();
    if (const QStringList words = FormulaPlaceholderCatalog::listUnresolvedPlaceholders(formula); !words.isEmpty())
        return failure(placeholderRefusal(words));
    QStringList fieldNames;
    for (const AclField &field : input.inputFields)
        fieldNames.append(field.name());
    QString expression;
    try {
        expression = buildDefineFieldSqlExpression(input.conditions, fieldNames, formula, input.isConditional);
    } catch (const std::exception &) {}
    // The probe binds the whole expression inside a statement of its own, where a text that is more than one
    // expression may still pass; the run refuses it, so Save must as well.
    if (expression.trimmed().isEmpty() || defineFieldSyntaxRefusal(input))
        return DefineFieldFormulaCheckResult::notValid();
    const QList<TaskScalarVariable> variables = variablesForFormulaCheck(formula, input.variables, sessionTypes);
    // A quotient is exact or a double after its operands' types, so where the formula divides, its numbers with
    // decimals are probed as the exact decimals that imports, sums and copies of them hold.
    const bool divides = engineExpressionDivides(expression);
    const std::optional<QString> described = DuckDbTypeInference::describeExpression(
        input.inputFields, withTypedVariableConstants(expression, variables), {}, project,
        divides ? DuckDbTypeInference::Decimals::asExactDecimal : DuckDbTypeInference::Decimals::asDouble);
    if (described && !described->isEmpty()) {
        QString sqlType = DuckDbTypeInference::duckTypeToSqlDdl(*described);
        const QString category = DuckDbTypeInference::duckTypeToAclCategory(*described);
        QString note;
        if (divides) {
            static const QRegularExpression decimal(QStringLiteral(R"(^DECIMAL\((\d+),(\d+)\)$)"));
            if (const QRegularExpressionMatch match = decimal.match(described->trimmed().toUpper()); match.hasMatch()) {
                sqlType = match.captured(0);
                note = exactDivisionNote(match.captured(2).toInt());
            } else if (sqlType == QLatin1String("DOUBLE")) {
                note = doublePrecisionDivisionNote();
            }
        }
        return {true, okMessage(category, sqlType) + note, category, sqlType, described, note};
    }
    // The fallback looks at the default formula alone, so it must not wave through conditions that failed.
    if (const auto category = input.isConditional ? std::nullopt : obviousCategory(formula, input, variables)) {
        const QString sqlType = fallbackSqlType(*category);
        return {true, okMessage(*category, sqlType), category, sqlType, std::nullopt};
    }
    return DefineFieldFormulaCheckResult::notValid();
}

DefineFieldFormulaCheckResult acceptAclDefineFieldFormula(const DefineFieldFormulaCheckInput &input) {
    if (const auto refusal = structuralRefusal(input))
        return *refusal;
    const QString formula = input.formula.trimmed();
    const auto category = obviousCategory(formula, input, input.variables);
    return {true, QStringLiteral("ACL formulas are not checked here."), category,
            category ? std::optional<QString>(fallbackSqlType(*category)) : std::nullopt, std::nullopt};
}

} // namespace kto
