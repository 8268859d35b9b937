#pragma once

#include <QStringList>
#include <optional>

namespace kto {

// The workflow language's functions in the engine's SQL, each with the meaning, defaults and edge cases the
// workflow tool gives it (Substring counts from 0, Contains ignores case, Round rounds to a multiple, Log is
// the natural logarithm, ...).
class AlteryxFunctions {
public:
    // The SQL of a call whose arguments are already SQL; none when the function, or this form of its call
    // (a count of arguments, a unit or a format that is not a literal KTO knows), has no translation that
    // keeps its meaning. The name is matched without regard to case.
    static std::optional<QString> toSql(const QString &name, const QStringList &arguments);
};

} // namespace kto
