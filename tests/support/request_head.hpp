#pragma once

#include "tests/support/test_server.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmor::testing {

// Reads "METHOD target HTTP/1.x" and its header lines (without the closing blank line).
std::optional<RecordedRequest> parse_request_head(std::string_view head);

// A single range "bytes=first-last" or "bytes=first-".
struct RangeAsk {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;
};

std::optional<RangeAsk> parse_range(std::string_view value);

} // namespace velmor::testing
