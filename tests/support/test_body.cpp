/*
 * Builds response bodies, either from given text or from a seeded xorshift generator whose output
 * repeats for the same seed.
 */
#include "tests/support/test_body.hpp"

#include <algorithm>
#include <cstring>

namespace velmor::testing {

Body make_body(std::string content) {
    return std::make_shared<const std::string>(std::move(content));
}

Body random_body(std::size_t size, std::uint64_t seed) {
    std::string bytes;
    // The + 1 makes seed 0 start at 1; a state of zero would stay zero.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    bytes.resize_and_overwrite(size, [&state](char* data, std::size_t count) {
        for (std::size_t offset = 0; offset < count; offset += sizeof state) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // The last copy is cut to fit: 1 byte when the size is 1001.
            std::memcpy(data + offset, &state, std::min(sizeof state, count - offset));
        }
        return count;
    });
    return make_body(std::move(bytes));
}

} // namespace velmor::testing
