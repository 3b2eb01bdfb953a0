#pragma once

#include <algorithm>
#include <cstdint>

namespace velmor::engine {

inline constexpr std::uint64_t max_connections = 32;

// A requested connection count as the engine uses it: 0 counts as 1, and no download
// opens more than `max_connections` connections, whatever a stored record says.
constexpr std::uint64_t usable_connections(std::uint64_t requested) {
    return std::clamp<std::uint64_t>(requested, 1, max_connections);
}

} // namespace velmor::engine
