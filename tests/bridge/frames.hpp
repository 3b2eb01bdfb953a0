/*
 * Puts a payload's length before it as the browser does, with the length also available alone for
 * tests that send it without a matching payload.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor::testing {

// The 4-byte little-endian length of the browser's framing.
inline std::string frame_length(std::uint32_t length) {
    std::string bytes;
    for (int index = 0; index < 4; ++index) {
        // Lowest byte first: 258 gives 02 01 00 00.
        bytes.push_back(static_cast<char>((length >> (8 * index)) & 0xFF));
    }
    return bytes;
}

inline std::string frame(std::string_view payload) {
    return frame_length(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

} // namespace velmor::testing
