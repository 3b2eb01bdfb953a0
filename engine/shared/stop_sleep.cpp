/*
 * Waits out a duration in slices of at most 100 ms, asking the halt condition before each one, so
 * a halt already in force returns without sleeping.
 */
#include "engine/shared/stop_sleep.hpp"

#include <algorithm>
#include <thread>

namespace velmor::engine {

void sleep_unless(std::chrono::nanoseconds duration, const std::function<bool()>& halted) {
    constexpr std::chrono::milliseconds poll_interval{100};
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!halted()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return;
        }
        // The last slice is cut at the deadline: 250 ms sleeps about 100, 100, then 50.
        std::this_thread::sleep_until(
            std::min<std::chrono::steady_clock::time_point>(now + poll_interval, deadline));
    }
}

void sleep_unless_stopped(std::chrono::nanoseconds duration, const StopFlag& stop) {
    sleep_unless(duration, [&stop] { return stop.is_set(); });
}

} // namespace velmor::engine
