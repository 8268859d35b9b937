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
    // The value as the engine writes it (a cast to VARCHAR), exact for every type; the row reader's
    // conversions would lose an ENUM, a list, a time zone, a huge integer or the microseconds.
    struct Value {
        QVariant value; // the text; null when absent
        QString typeName;
        // A UNION's text is its member's alone: which member holds it, and that member's type.
        QString unionTag;
        QString unionMemberType;
        // Where the value's text holds its first NUL character (from 1), which the text read here stops before;
        // 0 for none.
        qint64 nulAt = 0;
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
    static QString _formatValue(const Value &resolved, TaskVariableResolveMode mode);
    // The value's text form: the engine's own, except that a double is written shortest ("1e-7").
    static QString _valueText(const Value &resolved);
};

} // namespace kto
