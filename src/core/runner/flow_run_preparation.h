#pragma once

#include "runner/flow_script.h"

#include <optional>

namespace kto {

// Creates the folders the flow's delimited and Parquet exports write into, as the workbook export does for
// its own; throws std::runtime_error naming the task when one cannot be created.
void createExportFolders(const FlowScript &script);

} // namespace kto
