#pragma once

#include "app/native/manager/json_depth.hpp"
#include "app/native/manager/json_text.hpp"

#include <optional>
#include <string_view>

namespace velmor::services {

// One JSON value with optional JSON white space around it and nothing else; a key given
// twice keeps its last value. None for anything else, a line nesting arrays and objects
// deeper than `manager::max_json_depth` included, which is refused before any value is
// built.
std::optional<manager::JsonValue> parse_request_line(std::string_view line);

} // namespace velmor::services
