#pragma once

// What the flow loaders and the import sanitizer read of a Join Table configuration. The Join Table
// codec (JoinTableConfig) owns the text form; the builder page hands its parse in as a JoinConfigParser
// so that these readers do not depend on the editor's record.

#include <QString>
#include <functional>
#include <optional>

namespace kto {

struct JoinConfigSummary {
    QString primaryTaskId;
    QString secondaryTaskId;
    bool hasOutputFieldSelection = false; // primary or secondary output fields chosen
    QString serialized;                   // the configuration written back in its current form
};

// Nothing when the text is no Join Table configuration (an empty text included).
using JoinConfigParser = std::function<std::optional<JoinConfigSummary>(const QString &inputData)>;

} // namespace kto
