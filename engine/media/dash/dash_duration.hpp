#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmor::engine {

// The presentation length of a DASH manifest in milliseconds, read from the first
// mediaPresentationDuration="PT…" attribute (hours, minutes and seconds only).
std::optional<std::uint64_t> dash_duration_ms(std::string_view manifest);

} // namespace velmor::engine
