#pragma once

#include "model/task/acl_field.h"

#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

namespace kto {

// A malformed use of the shorthand (no source table); the message is shown as the statement's failure.
class ShorthandFormatError : public std::runtime_error {
public:
    explicit ShorthandFormatError(const QString &message)
        : std::runtime_error(message.toStdString()), message(message) {}
    QString message;
};

// "vName = Field [FROM Table]": the variable takes the field's value in the table's first row.
struct KorvelFieldVariableAssign {
    QString variableName;
    QString field;
    std::optional<QString> sourceTable;

    KorvelFieldVariableAssign withSourceTable(const QString &table) const;
    bool operator==(const KorvelFieldVariableAssign &other) const = default;
};

// A field (and a table) is written bare (an identifier), in double quotes or in single quotes: on the
// right of the shorthand a single-quoted text names a field, so "vLabel = 'Region'" reads field Region.
struct KorvelFieldVariableShorthand {
    static std::optional<KorvelFieldVariableAssign> tryParse(const QString &statement);
    static bool isBareFieldReference(const QString &text);
    static std::optional<KorvelFieldVariableAssign> fromSetVariableEntry(const QString &upstreamTable,
                                                                         const QString &value, const QString &name);
    static QString formatShorthandStatement(const KorvelFieldVariableAssign &assign);
    // The SET VARIABLE statement for a shorthand, the statement unchanged otherwise. Throws
    // ShorthandFormatError for a shorthand without a source table.
    static QString expandStatementIfShorthand(const QString &statement, const QString &taskKey);
    static QString toSetVariableSql(const KorvelFieldVariableAssign &assign, const QString &taskKey);
    // Throws ShorthandFormatError when the table is blank.
    static QString firstRowSubquery(const QString &field, const QString &table);
    // An expression typed like the entry's value, reading a shorthand field from a virtual upstream row.
    static QString expandRhsForTypeProbe(const QList<AclField> &upstreamFields, const QString &value,
                                         const QString &name);

    static QString removeTrailingSemicolons(const QString &text);
    static QString _stripQuotes(const QString &text);
};

} // namespace kto
