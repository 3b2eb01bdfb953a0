#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmor::engine {

// What a Content-Range header of an answer gives: its first byte, its last byte when
// readable, and the whole size when it is a number.
struct ContentRange {
    std::uint64_t start = 0;
    std::optional<std::uint64_t> last;
    std::optional<std::uint64_t> total;
};

// Reads "bytes <start>-<last>/<total>"; nothing without a readable start.
std::optional<ContentRange> parse_content_range(const std::optional<std::string>& header);

} // namespace velmor::engine
