#pragma once

#include "alteryx/alteryx_config_reader.h"

#include <QSet>
#include <QStringList>
#include <optional>

namespace kto::alteryx_config {

// The settings of a tool's configuration that its mapping neither read nor carries and that may change its
// rows, in document order: each element with the attributes (and the text) it holds that way, as the file
// writes them (`<File RecordLimit="2">`, `<Mode>ByPos</Mode>`). Every element inside the configuration
// counts, however deep. What changes only the look, and an empty or false value (what the tool does anyway),
// is no setting to carry. A configuration that does not read as XML gives none, since what it holds cannot
// be told.
QStringList unconvertedSettings(const std::optional<QString> &config, const ReadSettings &read);

// The elements and attributes of a configuration that change only how the tool looks on the canvas, in
// lower case.
const QSet<QString> &lookOnlyNames();

} // namespace kto::alteryx_config
