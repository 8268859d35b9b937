#pragma once

// Names Json for headers that only pass it around; a file that builds or reads JSON includes
// text/json.h. Keeping the full header out of widely included model headers saves seconds per compile.
#include <nlohmann/json_fwd.hpp>

namespace kto {

using Json = nlohmann::ordered_json;

} // namespace kto
