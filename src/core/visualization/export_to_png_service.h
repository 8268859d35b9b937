#pragma once

#include "text/json_fwd.h"

#include <QString>
#include <functional>

namespace kto {

class DuckDbManager;

// EXPORT TO PNG: the picture of a Visualization or Benford Analysis task of a flow run, drawn off
// screen, so a batch run writes it too. The payload is checked whole before any folder is made, and it
// may only name the project that is open.
struct ExportToPngService {
    // The JSON object after the command line; throws a format failure for any other shape.
    static Json parsePayload(const QString &commandText);
    // `resolveValue` resolves task-variable placeholders of one text value. Returns the written path.
    static QString execute(const QString &commandText, DuckDbManager &manager,
                           const std::function<QString(const QString &)> &resolveValue = {});
};

} // namespace kto
