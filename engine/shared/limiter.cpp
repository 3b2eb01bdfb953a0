/*
 * Holds callers back so that their bytes together keep to a shared rate. Each chunk is taken from
 * the balance first, even below zero, and the caller then sleeps off the debt, so later callers
 * also wait for what earlier ones took. The mutex guards the balance only and is not held during a
 * sleep, while the rate is atomic and can change in the middle of a wait.
 */
#include "engine/shared/limiter.hpp"

#include <algorithm>

namespace velmor::engine {

SpeedLimiter::SpeedLimiter(std::uint64_t rate, const SteadyClock& clock)
    : clock_(clock), rate_(rate), tokens_(static_cast<double>(rate)), last_(clock.now()),
      debit_rate_(rate) {}

double SpeedLimiter::tokens() const {
    std::lock_guard lock(mutex_);
    return tokens_;
}

// Refills for the time since the last call, takes the chunk, and gives the seconds to wait.
double SpeedLimiter::debit(std::uint64_t bytes, std::uint64_t rate) {
    std::lock_guard lock(mutex_);
    const auto now = clock_.now();
    const double elapsed = std::max(0.0, std::chrono::duration<double>(now - last_).count());
    const double capacity = static_cast<double>(rate);
    // A debt of 400 at 200 bytes/s is 2 s; at 100 bytes/s it becomes 200, still 2 s. The divisor
    // cannot be zero here, as it is above `rate`.
    if (tokens_ < 0.0 && rate < debit_rate_) {
        // The same time to pay back, so a lowered limit takes over at once.
        tokens_ *= capacity / static_cast<double>(debit_rate_);
    }
    debit_rate_ = rate;
    // Idle time saves up one second of bytes at most, which limits the burst after a pause.
    tokens_ = std::min(tokens_ + elapsed * capacity, capacity);
    last_ = now;
    tokens_ -= static_cast<double>(bytes);
    if (tokens_ >= 0.0) {
        return 0.0;
    }
    const double max_seconds = std::chrono::duration<double>(max_wait).count();
    // With a rate of 100 and a balance of -150 the wait is 1.5 s. The cap shortens only the wait;
    // the whole debt stays in the balance. `rate` must not be zero.
    return std::min(-tokens_ / capacity, max_seconds);
}

void SpeedLimiter::forgive_debt() {
    std::lock_guard lock(mutex_);
    tokens_ = std::max(tokens_, 0.0);
}

void SpeedLimiter::wait(std::uint64_t bytes, const StopFlag* stop) {
    const std::uint64_t rate_at_start = rate();
    if (rate_at_start == 0) {
        return;
    }
    const double seconds = debit(bytes, rate_at_start);
    const auto deadline = clock_.now() + std::chrono::duration_cast<SteadyClock::duration>(
                                             std::chrono::duration<double>(seconds));
    while (true) {
        const auto now = clock_.now();
        if (now >= deadline || (stop != nullptr && stop->is_set())) {
            return;
        }
        // A lowered rate does not end the wait, which keeps its first deadline.
        const std::uint64_t current = rate();
        if (current == 0 || current > rate_at_start) {
            forgive_debt();
            return;
        }
        // Short sleeps let a stop or a new rate be noticed within about 100 ms.
        clock_.sleep_until(std::min<SteadyClock::time_point>(now + poll_interval, deadline));
    }
}

std::uint64_t SpeedLimiter::pay(std::uint64_t bytes, const StopFlag& stop,
                                SteadyClock::time_point until) {
    std::uint64_t paid = 0;
    while (paid < bytes && !stop.is_set()) {
        const std::uint64_t rate_now = rate();
        if (rate_now == 0) {
            return bytes;
        }
        // At 3200 bytes/s a piece is 100 bytes; below 32 bytes/s the floor of 1 keeps the loop
        // moving.
        const std::uint64_t piece =
            std::min(bytes - paid, std::max<std::uint64_t>(rate_now / 32, 1));
        wait(piece, &stop);
        paid += piece;
        // Checked after the piece, so a deadline already past still lets one through.
        if (clock_.now() >= until) {
            break;
        }
    }
    return paid;
}

std::shared_ptr<SpeedLimiter> speed_limiter_new(std::uint64_t rate) {
    return std::make_shared<SpeedLimiter>(rate);
}

} // namespace velmor::engine
