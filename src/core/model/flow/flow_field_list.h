#pragma once

// The short field form of the flow document's "outputFieldList". Field propagation reads and writes
// stored output fields through these two functions only.

#include "model/task/raruzaziz_task.h"
#include "text/json_fwd.h"

namespace kto {

// name, type, startPosition, length, and decimals only when the field has decimals; the physical ACL
// type and the computed formula are not stored.
Json serializeOutputFieldList(const FieldList &fields);

// The inverse: null or an empty array gives no fields; the type is normalised to its category. Throws
// std::invalid_argument on anything else than an array of entries with text name and type, integer
// startPosition and length and integer or null decimals.
FieldList outputFieldsFromWorkflowJson(const Json &entries);

} // namespace kto
