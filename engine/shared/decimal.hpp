#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmor::engine {

// Unsigned decimal text: an optional "+", then one or more ASCII digits and nothing
// else, with a value that fits in 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

} // namespace velmor::engine
