#pragma once

#include "model/codecs/join_config_access.h"
#include "text/json.h"

#include <QSet>
#include <QStringList>
#include <optional>

namespace kto {

struct WorkflowImportValidationResult {
    Json sanitizedWorkflow = Json::object(); // ready for the JSON loader
    QStringList errors;                      // the document is unusable unless this is empty
    QStringList warnings;                    // repairs and dropped entries, in the order found

    bool isValid() const { return errors.isEmpty(); }
    bool hasWarnings() const { return !warnings.isEmpty(); }
};

// Checks and repairs a flow document made outside the builder (converted or generated) before the JSON
// loader sees it.
class WorkflowImportValidator {
public:
    // Never throws; the source document is not changed.
    static WorkflowImportValidationResult validateAndSanitize(const Json &document, const JoinConfigParser &parseJoin);

    // The task type names a document may use without a warning.
    static const QSet<QString> &knownTaskTypes();

    // The warning for a connection (index from 0) whose end is missing or empty, or is not one of the
    // task ids; nothing when both ends are tasks. Shared with the flow file loader.
    static std::optional<QString> connectionEndsProblem(int index, const QString &source, const QString &target,
                                                        const QSet<QString> &taskIds);
};

} // namespace kto
