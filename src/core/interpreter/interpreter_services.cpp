#include "interpreter/interpreter_services.h"

#include "interpreter/script_failure.h"
#include "variables/korvel_field_variable_shorthand.h"

namespace kto {

QString TaskVariableServices::resolve(const QString &text, DuckDbManager &manager, TaskVariableResolveMode mode) {
    if (!TaskVariablePlaceholderResolver::containsPlaceholders(text))
        return text;
    try {
        return TaskVariablePlaceholderResolver::resolve(text, manager, mode);
    } catch (const TaskVariableResolutionException &error) {
        throw PlaceholderResolutionError(error.message);
    }
}

QString TaskVariableServices::expandStatementIfShorthand(const QString &statement,
                                                         const std::optional<QString> &stepId) {
    try {
        return KorvelFieldVariableShorthand::expandStatementIfShorthand(statement, stepId.value_or(QString()));
    } catch (const ShorthandFormatError &error) {
        throw formatFailure(error.message);
    }
}

} // namespace kto
