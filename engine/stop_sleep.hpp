#pragma once

#include "engine/stop_flag.hpp"

#include <chrono>

namespace velmor::engine {

// Sleeps for `duration`, waking every 100 ms to end early once `stop` is set.
void sleep_unless_stopped(std::chrono::nanoseconds duration, const StopFlag& stop);

} // namespace velmor::engine
