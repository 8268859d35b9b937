#pragma once

#include "alteryx/alteryx_canvas_fit.h"
#include "alteryx/alteryx_import_outcome.h"
#include "alteryx/alteryx_yxmd_parser.h"
#include "text/json.h"

namespace kto {

struct AlteryxToKtoResult {
    Json flowJson = Json::object(); // workflowName, taskCounter, tasks, connections
    QList<AlteryxImportMappingRow> mappingRows;
    int mappedTaskCount = 0;
    int commentStubCount = 0;
};

// Turns a workflow into a flow document and a review list. Pure: it opens no project and runs nothing.
class AlteryxToKtoWorkflowConverter {
public:
    // Workflow files are small; a larger file is refused rather than held in memory.
    static constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

    // The workflow name is the file's base name. Throws AlteryxFormatError.
    static AlteryxToKtoResult convertFile(const QString &path);
    static AlteryxToKtoResult convertXml(const QString &text, const QString &workflowName);

    // "Task" and the number padded to three digits, or "Task_" and the sanitised id.
    static QString taskIdFromToolId(const QString &toolId);
    static int suggestTaskCounter(const Json &tasks);
};

} // namespace kto
