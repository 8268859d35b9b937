#pragma once

#include "model/task/acl_field.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

// Why the engine's binder refuses a translated expression, in a review note's words; none when it binds.
// With the input's fields unknown (none given), only a function the engine does not have counts: an unknown
// column or a type mismatch cannot be told apart from fields the check does not see.
std::optional<QString> alteryxTranslationRefusal(const QString &sql, const std::optional<QList<AclField>> &fields);

} // namespace kto
