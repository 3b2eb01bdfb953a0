#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor::engine {

// The standard reason phrase of an HTTP status code, if it has one.
std::optional<std::string_view> canonical_reason(int status);

// The code and its reason phrase: "404 Not Found", or "599 <unknown status code>".
std::string status_with_reason(int status);

} // namespace velmor::engine
