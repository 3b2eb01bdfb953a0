#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace velmor::platform::desktop {

// How long to wait before loading a page again after its web process died: briefly the
// first time, twice as long after each death that follows the one before within `calm`,
// up to `ceiling`, so that a page that keeps dying does not reload in a tight loop.
class ReloadBackoff {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds first{250};
    static constexpr std::chrono::milliseconds ceiling{30'000};
    static constexpr std::chrono::milliseconds calm{60'000};

    // The wait before the next load, for a death at `now`.
    std::chrono::milliseconds after_death(Clock::time_point now) {
        if (!last_death_ || now - *last_death_ >= calm) {
            delay_ = first;
        } else {
            delay_ = std::min(delay_ * 2, ceiling);
        }
        last_death_ = now;
        return delay_;
    }

  private:
    std::optional<Clock::time_point> last_death_;
    std::chrono::milliseconds delay_{0};
};

} // namespace velmor::platform::desktop
