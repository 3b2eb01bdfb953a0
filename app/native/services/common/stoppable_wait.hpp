#pragma once

#include <chrono>
#include <stop_token>

namespace velmor::services {

// Sleeps for `period`, waking at once when a stop is requested; gives false when stopped.
bool wait_unless_stopped(std::stop_token stop, std::chrono::milliseconds period);

} // namespace velmor::services
