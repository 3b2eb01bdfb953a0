#pragma once

#include "json/strict_json.hpp"
#include <cstddef>
#include <nlohmann/json.hpp>

namespace velmor::manager {

// The deepest nesting of arrays and objects taken from outside. Copying, comparing or
// printing a JSON value recurses once per level, so deeper values are refused first.
inline constexpr std::size_t max_json_depth = strict_json::max_depth;

// True when `value` nests arrays and objects more than `limit` levels deep, the value
// itself being the first level. Walks the value without recursion.
bool nests_deeper_than(const nlohmann::json& value, std::size_t limit = max_json_depth);

} // namespace velmor::manager
