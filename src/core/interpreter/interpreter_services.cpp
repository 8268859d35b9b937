#include "interpreter/interpreter_services.h"

namespace kto {

QString TaskVariableServices::resolve(const QString &text, DuckDbManager &, TaskVariableResolveMode) { return text; }

QString TaskVariableServices::expandStatementIfShorthand(const QString &statement, const std::optional<QString> &) {
    return statement;
}

} // namespace kto
