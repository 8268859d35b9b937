#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace kto {

// One flow as an ACL project file's flow section holds it: header lines, then the flow's JSON.
struct FlowFileSection {
    std::optional<QString> flowName;       // from the "^FLOW" line
    std::optional<QString> parentFolderId; // from the "[PARENT_FOLDER_ID]" line
    QJsonValue data;                       // the decoded JSON, whatever its root
};

// Reads a flow section file (blocking; callers keep it off the UI thread). Header lines are scanned
// trimmed until a line that starts with "{" or with the two characters backslash and "n", the marker the
// project file puts before a flow's JSON; the JSON runs from that line, as written, to the end of the file.
// Throws std::runtime_error: "Flow file does not exist: <path>", "Could not find JSON start in flow file",
// the read failure or the JSON decoder's. A short trace goes to standard output.
FlowFileSection parseFlowFile(const QString &path);

} // namespace kto
