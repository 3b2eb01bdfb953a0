#pragma once

#include <cstddef>
#include <string_view>

namespace velmor::services {

// The most JSON values one request line may hold. A browser's request holds a few dozen;
// each value costs tens of bytes once read, so this bounds what one request may cost.
inline constexpr std::size_t max_request_values = 100'000;

// True when the line, read as JSON, would hold at most `max_request_values` values:
// counted from the commas, colons and opening brackets outside strings, without reading
// the line as JSON.
bool within_request_cost(std::string_view line, std::size_t max_values = max_request_values);

} // namespace velmor::services
