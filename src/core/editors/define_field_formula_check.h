#pragma once

// Whether a Define Field formula can be evaluated, and the field category and SQL type it gives, before the
// entry is saved. The formula is never run against rows: it becomes the expression the SQL generator
// writes, every "{{...}}" reference a typed sample constant, and the private probe database DESCRIBEs it
// over an empty row shaped like the task's input fields.

#include "model/codecs/field_definition.h"
#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"
#include "sqlgen/define_field_generator.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

struct DefineFieldFormulaCheckResult {
    bool ok = false;
    QString message;
    std::optional<QString> aclCategory; // "Numeric", "Character", "Datetime" or "Logical"
    std::optional<QString> sqlType;     // DDL spelling: BIGINT, DOUBLE, VARCHAR, ...
    std::optional<QString> duckDbType;  // only when DuckDB typed the expression itself
    // What the verdict adds on how the formula's division is worked out, else empty.
    QString note;

    bool operator==(const DefineFieldFormulaCheckResult &other) const = default;

    static DefineFieldFormulaCheckResult enterFormulaFirst();
    static DefineFieldFormulaCheckResult noConditions();
    static DefineFieldFormulaCheckResult notValid();
    static DefineFieldFormulaCheckResult staticField();
};

struct DefineFieldFormulaCheckInput {
    QList<FieldCondition> conditions;
    QString formula;
    QList<AclField> inputFields;
    bool isConditional = false;
    QList<TaskScalarVariable> variables;

    bool operator==(const DefineFieldFormulaCheckInput &other) const = default;
};

// The DuckDB type of the session variable of that name in the open project; none when it has none.
using SessionVariableTypeReader = std::function<std::optional<QString>(const QString &name)>;

// Where the engine's parser does not read the field as the generated statement would hold it: the first
// part (a condition's test or value, or the formula) that is not exactly one expression, and why: the
// parser's own message, or what the text would do to the statement around it. Only parsed, never bound,
// so unknown names and types pass here; they are the rest of the check's concern.
struct DefineFieldSyntaxRefusal {
    DefineFieldExpressionPart part;
    QString reason;

    bool operator==(const DefineFieldSyntaxRefusal &other) const = default;
};
std::optional<DefineFieldSyntaxRefusal> defineFieldSyntaxRefusal(const DefineFieldFormulaCheckInput &input);

// The check proper, for the Quindle mode. sessionTypes may be empty (no project): unknown variables count
// as integers then. With the open project given, the formula is bound there, so it may read its tables.
// What the check adds to its verdict on a formula whose division the engine works out in double precision.
QString doublePrecisionDivisionNote();
// What the check adds where the formula's quotients of exact numbers are kept as decimals of that many places.
QString exactDivisionNote(int places);
DefineFieldFormulaCheckResult checkDefineFieldFormula(const DefineFieldFormulaCheckInput &input,
                                                      const SessionVariableTypeReader &sessionTypes,
                                                      DuckDbManager *project = nullptr);

// ACL formulas are not DuckDB SQL, so nothing is asked of the engine: only a blank formula and a conditional
// field without conditions are refused, and the category is given only where the formula makes it obvious.
DefineFieldFormulaCheckResult acceptAclDefineFieldFormula(const DefineFieldFormulaCheckInput &input);

// The given variables, then one for each "{{name}}" of the formula that none of them names, typed from the
// session (Integer when it does not know the name).
QList<TaskScalarVariable> variablesForFormulaCheck(const QString &formula, const QList<TaskScalarVariable> &variables,
                                                   const SessionVariableTypeReader &sessionTypes);

// The category of a formula made only of variable references joined by "+"; none for any other formula or
// when a reference names no variable.
std::optional<QString> aclCategoryFromPlaceholderOnlyFormula(const QString &formula,
                                                             const QList<TaskScalarVariable> &variables);

} // namespace kto
