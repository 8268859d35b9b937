#pragma once

// The interpreter's seams to the subsystems that are built beside it: the task-variable resolver, the
// flow expansion of DO FLOW and the application commands. Each has a default that keeps the
// interpreter usable on its own; the application wires the real services in.

#include "project/result_row.h"
#include "variables/task_variable_placeholder_resolver.h"

#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace kto {

class DuckDbManager;

// A placeholder that cannot be resolved; the message is the resolver's.
class PlaceholderResolutionError : public std::runtime_error {
public:
    explicit PlaceholderResolutionError(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

// `{{...}}` placeholders and the field-variable shorthand. The default uses the task-variable resolver
// and the shorthand expander; tests substitute their own.
class TaskVariableServices {
public:
    virtual ~TaskVariableServices() = default;
    // Throws PlaceholderResolutionError for a placeholder that names nothing.
    virtual QString resolve(const QString &text, DuckDbManager &manager, TaskVariableResolveMode mode);
    // Throws a format ScriptFailure for a shorthand without its FROM table.
    virtual QString expandStatementIfShorthand(const QString &statement, const std::optional<QString> &stepId);
};

// A flow that DO FLOW found by name.
struct CalledFlow {
    QString flowId;
    QString flowName; // the stored name, or the requested one when the row holds none
};

// A failure to find the called flow (blank name, not found, several, no tasks).
class DoFlowLoadFailure : public std::runtime_error {
public:
    explicit DoFlowLoadFailure(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }
    QString toString() const { return QStringLiteral("DoFlowLoadFailure: ") + message_; }

private:
    QString message_;
};

// The called flows of DO FLOW. Finding a flow is kept apart from generating its script, because the
// generation runs the flow's imports and the interpreter refuses recursive and too deep calls first.
class FlowScriptSource {
public:
    virtual ~FlowScriptSource() = default;
    // Throws DoFlowLoadFailure when the name finds no single flow with tasks.
    virtual CalledFlow findFlow(DuckDbManager &manager, const QString &flowName, const QString &databasePath) = 0;
    // The flow's generated script; a task namespace in `namespaceOrStepId` is already applied.
    virtual QString generateScript(DuckDbManager &manager, const CalledFlow &flow, const QString &namespaceOrStepId,
                                   const QString &databasePath) = 0;
};

// The application commands (imports, exports, external scripts), run by label.
struct ApplicationCommandContext {
    DuckDbManager &manager;
    QString label;   // "KTO IMPORT JSON" and so on
    QString payload; // the statement from the command's line on, placeholders untouched
    QString source;
    std::optional<QString> flowId;
    std::optional<QString> scriptId;
    std::optional<QString> stepId;
    std::optional<QString> originFlowId;
    std::optional<QString> originScriptId;
    // Resolves the placeholders of one value in plain mode; commands parse first, then resolve each
    // value, so a value can never change the command's shape.
    std::function<QString(const QString &)> resolveValue;
};

struct ApplicationCommandOutcome {
    qint64 rows = 0;
    QString summary;
    std::optional<QString> failure; // what failed while the command itself succeeded, so the run goes on
};

// A command failure whose text stands alone in the statement's error, without the command's lead
// (the Excel export's validation failures).
class UnprefixedCommandFailure : public std::runtime_error {
public:
    explicit UnprefixedCommandFailure(const QString &textForm)
        : std::runtime_error(textForm.toStdString()), textForm_(textForm) {}
    const QString &textForm() const { return textForm_; }

private:
    QString textForm_;
};

class ApplicationCommandRunner {
public:
    virtual ~ApplicationCommandRunner() = default;
    // Throws on failure; the statement execution words the failure text.
    virtual ApplicationCommandOutcome run(const ApplicationCommandContext &context) = 0;
};

} // namespace kto
