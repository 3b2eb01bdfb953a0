#pragma once

#include <chrono>

namespace velmor::platform {

// The current wall-clock time in the user's time zone, to the second.
std::chrono::local_seconds local_time_now();

} // namespace velmor::platform
