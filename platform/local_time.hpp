#pragma once

#include <chrono>

namespace velmor::platform {

// The wall-clock time of `instant` in the user's time zone, to the second. The zone is read
// again at every call, so a zone changed while the program runs takes effect at once.
std::chrono::local_seconds local_time_of(std::chrono::sys_seconds instant);

} // namespace velmor::platform
