#pragma once

#include <chrono>
#include <cstdint>

namespace velmor::manager {

// The system time in whole Unix seconds; 0 when the clock reads earlier than 1970.
inline std::uint64_t unix_seconds_now() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

} // namespace velmor::manager
