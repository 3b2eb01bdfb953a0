#pragma once

#include "engine/shared/stop_flag.hpp"

#include <chrono>
#include <functional>

namespace velmor::engine {

// Sleeps for `duration`, waking every 100 ms to end early once `halted` holds.
void sleep_unless(std::chrono::nanoseconds duration, const std::function<bool()>& halted);

// Sleeps for `duration`, ending early once `stop` is set.
void sleep_unless_stopped(std::chrono::nanoseconds duration, const StopFlag& stop);

} // namespace velmor::engine
