#pragma once

#include "model/task/acl_field.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

// The category of a Define Field formula as the engine sees it: the obvious category of a literal or a
// lone field reference (bare or double-quoted), else the type DuckDB binds the formula to over typed
// stand-ins of the input fields (so a date formula is "Datetime"); none when DuckDB rejects the formula.
std::optional<QString> duckDbExpressionCategory(const QString &formula, const QList<AclField> &fields);

// What every path that propagates fields outside the tests installs first: the engine's Define Field
// typing, the variables subsystem's refresh, and the Benford output list of the mode.
void installFieldPropagationSeams(bool aclMode);

} // namespace kto
