#pragma once

#include "app/native/services/schedule/schedule_runner.hpp"

#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

namespace velmor::manager {
class ShellHandle;
}

namespace velmor::services {

inline constexpr std::chrono::milliseconds schedule_tick_period{15000};

struct ScheduleTiming {
    std::chrono::milliseconds period = schedule_tick_period;
    std::chrono::milliseconds power_wait = power_action_wait;
    std::function<std::chrono::sys_seconds()> now;
};

// Looks at the schedule every period, the first time one period after it starts, until
// a stop is requested. Without `now` it reads the system clock.
void schedule_tick(manager::ShellHandle& app, std::stop_token stop, ScheduleTiming timing = {});

std::jthread start_schedule_tick(manager::ShellHandle& app);

} // namespace velmor::services
