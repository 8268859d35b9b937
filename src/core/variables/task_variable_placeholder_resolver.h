#pragma once

#include <QRegularExpression>
#include <QString>
#include <QVariant>
#include <optional>
#include <stdexcept>

namespace kto {

class DuckDbManager;

// plain: the value as text (settings, paths, comments); sql: the value as an SQL literal (statements).
enum class TaskVariableResolveMode { plain, sql };

class TaskVariableResolutionException : public std::runtime_error {
public:
    explicit TaskVariableResolutionException(const QString &message)
        : std::runtime_error(message.toStdString()), message(message) {}
    QString message;
};

// Replaces "{{name.TaskKey}}" (a task's result) and "{{name}}" (a session variable) with current values
// read from the project database. Every placeholder is located in the original text and substituted by
// position, so a value that itself holds "{{...}}" is never resolved again. In the SQL mode the value is
// fitted to where the placeholder stands: an SQL literal in open text, escaped text inside a quoted
// string or a quoted identifier, and comment-safe text inside a comment.
struct TaskVariablePlaceholderResolver {
    struct Value {
        QVariant value; // null when absent
        QString typeName;
    };

    static const QRegularExpression &placeholderPattern();
    static bool containsPlaceholders(const QString &text);
    // Throws TaskVariableResolutionException for the first placeholder that cannot be resolved.
    static QString resolve(const QString &text, DuckDbManager &database, TaskVariableResolveMode mode);

    static Value _resolvePlaceholder(const QString &reference, DuckDbManager &database);
    struct VariableSpec {
        QString column;
        std::optional<QString> rowFilter; // the base name variable_name must hold
    };
    static std::optional<VariableSpec> _lookupSpec(const QString &baseName);
    static Value _resolveSetVariableOrSession(const QString &baseName, const QString &taskKey, DuckDbManager &database);
    static Value _resolveSimpleSessionVariable(const QString &name, DuckDbManager &database);
    static QString _formatValue(const QVariant &value, const QString &duckType, TaskVariableResolveMode mode);
    // The value's text form: numbers shortest, booleans true/false, date-times "yyyy-MM-dd HH:mm:ss.zzz".
    static QString _valueText(const QVariant &value);
};

} // namespace kto
