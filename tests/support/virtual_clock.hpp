#pragma once

#include "engine/shared/clock.hpp"

#include <algorithm>
#include <functional>
#include <mutex>

namespace velmor::testing {

// A clock that moves only when someone sleeps on it (to the end of that sleep) or the test
// moves it, so waits on it are exact and take no time. Safe to use from any thread.
class VirtualClock final : public engine::SteadyClock {
  public:
    time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleep_until(time_point deadline) const override {
        {
            std::lock_guard lock(mutex_);
            ++sleeps_;
        }
        if (on_sleep) {
            on_sleep();
        }
        std::lock_guard lock(mutex_);
        now_ = std::max(now_, deadline);
    }
    void advance(duration step) {
        std::lock_guard lock(mutex_);
        now_ += step;
    }
    int sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

    // Runs at each sleep before the clock moves; set it before the clock is used.
    std::function<void()> on_sleep;

  private:
    mutable std::mutex mutex_;
    mutable time_point now_{std::chrono::seconds(1000)};
    mutable int sleeps_ = 0;
};

} // namespace velmor::testing
