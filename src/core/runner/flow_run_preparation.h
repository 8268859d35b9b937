#pragma once

#include "runner/flow_script.h"

#include <optional>

namespace kto {

class DuckDbManager;

// Checked on the project before a flow's first statement runs, from the builder page and a batch run:
// throws std::runtime_error with the refusal when the script would replace a table of the project that
// this flow did not make (an import, a script, another flow), before anything is written. A table without
// a creation record is left alone, as nothing says who made it.
void refuseReplacingForeignTables(DuckDbManager &manager, const QString &scriptText,
                                  const std::optional<QString> &flowId);

// Creates the folders the flow's delimited and Parquet exports write into, as the workbook export does for
// its own; throws std::runtime_error naming the task when one cannot be created.
void createExportFolders(const FlowScript &script);

} // namespace kto
