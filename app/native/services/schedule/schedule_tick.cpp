/*
 * Checks the schedule on its own thread, waiting one period before each look, so a requested stop
 * ends the loop at the wait.
 */
#include "app/native/services/schedule/schedule_tick.hpp"

#include "app/native/services/common/stoppable_wait.hpp"

namespace velmor::services {

void schedule_tick(manager::ShellHandle& app, std::stop_token stop, ScheduleTiming timing) {
    if (!timing.now) {
        timing.now = [] {
            return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        };
    }
    while (wait_unless_stopped(stop, timing.period)) {
        check_schedule(app, timing.now(), timing.power_wait);
    }
}

std::jthread start_schedule_tick(manager::ShellHandle& app) {
    // The thread borrows app, so app must outlive it.
    return std::jthread([&app](std::stop_token stop) { schedule_tick(app, std::move(stop)); });
}

} // namespace velmor::services
