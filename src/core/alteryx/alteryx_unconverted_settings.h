#pragma once

#include <QSet>
#include <QStringList>
#include <optional>

namespace kto::alteryx_config {

// The settings of a tool's configuration that its mapping did not read and that may change its rows, each
// as the file writes it (`<Delimeters value="|">`), in document order. An element counts as read when it
// or an element inside it was looked up; one that changes only the look, or holds only empty or false
// values (what the tool does anyway), is no setting to carry. A configuration that does not read as XML
// gives none, since what it holds cannot be told.
QStringList unconvertedSettings(const std::optional<QString> &config, const QSet<QString> &read);

// The elements of a configuration that change only how the tool looks on the canvas, in lower case.
const QSet<QString> &lookOnlyElements();

} // namespace kto::alteryx_config
