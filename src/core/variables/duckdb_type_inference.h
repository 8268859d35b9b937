#pragma once

#include "model/acl_field.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

// What the variables need of the DuckDB type inference: propagated data types of literals, of SQL
// expressions and of session variables.
struct DuckDbTypeInference {
    // "Logical", "Integer", "Decimal", "Date", "DateTime" or "Text".
    static QString duckTypeToPropagatedDataType(const QString &duckType);
    // The SQL type of a typed NULL standing in for the field.
    static QString aclFieldToSqlCastType(const AclField &field);
    // "Text", "Integer", "Decimal" or "Logical" for an obvious literal; absent otherwise.
    static std::optional<QString> guessPropagatedDataTypeFromLiteral(const QString &text);
    // A FROM-less select of one row with one typed NULL column per field (and rowid when asked).
    static QString buildVirtualSchemaSelect(const QList<AclField> &fields, bool usesRowId);
    // The type of an SQL expression, found on a private in-memory database with external access off, as
    // one prepared statement, so the expression can neither run a second statement nor reach files.
    // Absent when the expression is blank or cannot be typed.
    static std::optional<QString> inferPropagatedDataTypeForRhs(const QString &expression);
    // The DuckDB type of a session variable on the manager's connection; absent when unknown.
    static std::optional<QString> readSessionVariableDuckType(DuckDbManager &manager, const QString &name);
};

} // namespace kto
