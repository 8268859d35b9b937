#pragma once

#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;
class RaruzazizTask;

// The flow's steps that the application carries out itself before any SQL (print report, REST API,
// JSON, Google Sheets imports).
class FlowImportRunner {
public:
    virtual ~FlowImportRunner() = default;
    // Throws on failure; a failed import ends the run before any SQL. `source` is the run's label for the
    // command log and the table metadata ("Visual Flow", "DO FLOW"), which keeps the flow id by it.
    // Returns how many values were not blank in the source and still became empty (text that did not read
    // as its column's type), for the run to name.
    virtual qint64 runImport(DuckDbManager &manager, const RaruzazizTask &task, const QString &kind,
                             const QString &configurationJson, const std::optional<QString> &flowId,
                             const QString &source) = 0;
};

} // namespace kto
