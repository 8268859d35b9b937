#pragma once

#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;

// Mappings between DuckDB type names, the five field categories and the data types of task variables, and
// the type of an expression as DuckDB itself binds it.
class DuckDbTypeInference {
public:
    static QString duckTypeToSqlDdl(const QString &duckType);
    static QString duckTypeToAclCategory(const QString &duckType);
    static QString duckTypeToPropagatedDataType(const QString &duckType);
    // How the probe's row holds a number with decimals: as a double, or as the exact decimal an import, a sum
    // or a copy of such a field holds (where the division of the formula check is told apart).
    enum class Decimals { asDouble, asExactDecimal };
    static QString aclFieldToSqlCastType(const AclField &field, Decimals decimals = Decimals::asDouble);
    static QString variableTypedConstant(const QString &dataType);
    static std::optional<QString> guessPropagatedDataTypeFromLiteral(const QString &text);
    static std::optional<QString> syncAclCategoryIfObvious(const QString &formula, const QList<AclField> &fields);

    static QString bindExpressionForVirtualSchema(const QString &expression, const QList<AclField> &fields,
                                                  const QList<TaskScalarVariable> &variables);
    static QString buildVirtualSchemaSelect(const QList<AclField> &fields, bool usesRowid,
                                            const QList<TaskScalarVariable> &variables = {},
                                            Decimals decimals = Decimals::asDouble);
    static QString buildDescribeInferenceQuery(const QList<AclField> &fields, const QString &expression,
                                               const QList<TaskScalarVariable> &variables,
                                               Decimals decimals = Decimals::asDouble);

    // The probe runs as one prepared statement on a fresh in-memory database with external access off, so a
    // formula can neither run a second statement nor read a file or the project; any rejection gives none.
    static std::optional<QString> inferTypeViaDescribe(const QList<AclField> &fields, const QString &expression,
                                                       const QList<TaskScalarVariable> &variables);
    // The same probe, with the project given (and open) first bound on its reader connection, so the
    // expression may read the project's tables; it is prepared as exactly one statement and reads no row.
    // What the project cannot type is asked of the in-memory database as well.
    static std::optional<QString> describeExpression(const QList<AclField> &fields, const QString &expression,
                                                     const QList<TaskScalarVariable> &variables,
                                                     DuckDbManager *project = nullptr,
                                                     Decimals decimals = Decimals::asDouble);
    static std::optional<QString> inferSqlDdlFromExpression(const QList<AclField> &fields, const QString &expression,
                                                            const QList<TaskScalarVariable> &variables);
    static std::optional<QString> inferPropagatedDataTypeForRhs(const QString &expression);
    // The type of a session variable of the project's connection. A failure to open the project is passed
    // on; a failing query gives none.
    static std::optional<QString> readSessionVariableDuckType(DuckDbManager &manager, const QString &projectPath,
                                                              const QString &name);

    static bool isSimpleIdentifier(const QString &name);
};

enum class InferredTextColumnKind { string, numeric, date, dateTime };

// The kind of an import column from its sample texts: a kind wins with at least 70 % of the non-blank samples.
InferredTextColumnKind inferTextColumnKind(const QStringList &samples);
// The decimals a numeric column needs (0 to 8); 2 when no sample is a number.
int guessNumericDecimalsFromSamples(const QStringList &samples);
// The decimals the samples show, fewer where the widest whole part leaves the column of `digits` digits less room
// for them (the rest are rounded, as a chosen number of decimals rounds); none when a whole part alone needs more.
std::optional<int> guessNumericDecimalsFittingDigits(const QStringList &samples, int digits);

} // namespace kto
