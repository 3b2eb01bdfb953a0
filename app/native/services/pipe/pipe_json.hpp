#pragma once

#include "app/native/manager/json_text.hpp"

#include <optional>
#include <string_view>

namespace velmor::services {

// One JSON value with optional JSON white space around it and nothing else; a key given
// twice keeps its last value. None for anything else, a NUL byte after the value and a line
// nesting arrays and objects deeper than `strict_json::max_depth` included, which is refused
// before any deeper value is built.
std::optional<manager::JsonValue> parse_request_line(std::string_view line);

} // namespace velmor::services
