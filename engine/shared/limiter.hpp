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

    // Pays for `bytes` received in pieces of at most 1/32 s of the rate, each waited for
    // in turn, so that the debt of many connections together stays far below the cap on one
    // wait and the rate holds however large the chunks. Gives the bytes paid for: all of
    // them, or fewer once `until` has passed (at least one piece) or `stop` is set.
    std::uint64_t pay(std::uint64_t bytes, const StopFlag& stop, SteadyClock::time_point until);

    double tokens() const;

  private:
    double debit(std::uint64_t bytes, std::uint64_t rate);
    void forgive_debt();

    const SteadyClock& clock_;
    std::atomic<std::uint64_t> rate_;
    mutable std::mutex mutex_;
    double tokens_;
    SteadyClock::time_point last_;
    // The rate of the last debit: a debt taken at a higher rate is scaled down with it.
    std::uint64_t debit_rate_;
};

std::shared_ptr<SpeedLimiter> speed_limiter_new(std::uint64_t rate);

} // namespace velmor::engine
