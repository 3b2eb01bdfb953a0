#pragma once

#include "engine/shared/clock.hpp"
#include "engine/shared/stop_flag.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velmor::engine {

// One token bucket for every byte the engine receives itself. The balance holds at
// most one second of the rate and may go into debt; one wait lasts at most 5 s.
class SpeedLimiter {
  public:
    static constexpr std::chrono::seconds max_wait{5};
    static constexpr std::chrono::milliseconds poll_interval{100};

    explicit SpeedLimiter(std::uint64_t rate, const SteadyClock& clock = system_steady_clock());

    // Bytes per second; 0 means unlimited. Takes effect at the next chunk; lifting or
    // raising the limit also releases a waiting caller.
    void set_rate(std::uint64_t rate) { rate_.store(rate, std::memory_order_relaxed); }
    std::uint64_t rate() const { return rate_.load(std::memory_order_relaxed); }

    // Counts a chunk of `bytes` just received and holds the caller back while the
    // budget is in debt. A set stop flag ends the wait early.
    void wait(std::uint64_t bytes, const StopFlag* stop = nullptr);

    double tokens() const;

  private:
    double debit(std::uint64_t bytes, std::uint64_t rate);
    void forgive_debt();

    const SteadyClock& clock_;
    std::atomic<std::uint64_t> rate_;
    mutable std::mutex mutex_;
    double tokens_;
    SteadyClock::time_point last_;
};

std::shared_ptr<SpeedLimiter> speed_limiter_new(std::uint64_t rate);

} // namespace velmor::engine
