#pragma once

#include <chrono>

namespace velmor::engine {

// The monotonic clock the engine waits on; tests substitute a manual one.
class SteadyClock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual ~SteadyClock() = default;
    virtual time_point now() const = 0;
    virtual void sleep_until(time_point deadline) const = 0;
};

const SteadyClock& system_steady_clock();

} // namespace velmor::engine
