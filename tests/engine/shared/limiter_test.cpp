#include "engine/shared/limiter.hpp"
#include "tests/support/virtual_clock.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace velmor::engine {
namespace {

using namespace std::chrono_literals;

using testing::VirtualClock;

double seconds_between(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

TEST(SpeedLimiter, UnlimitedReturnsAtOnceAndLeavesTheBucketAlone) {
    VirtualClock clock;
    SpeedLimiter limiter(0, clock);
    limiter.wait(1 << 30);
    EXPECT_EQ(clock.sleeps(), 0);
    EXPECT_EQ(limiter.tokens(), 0.0);

    // A limit set later starts from a bucket refilled since the start, capped at one second.
    clock.advance(10s);
    limiter.set_rate(1000);
    limiter.wait(400);
    EXPECT_DOUBLE_EQ(limiter.tokens(), 600.0);
    EXPECT_EQ(clock.sleeps(), 0);
}

TEST(SpeedLimiter, DebitsAndWaitsForTheDebt) {
    struct Case {
        std::uint64_t rate;
        std::uint64_t chunk;
        double tokens_after;
        double waited;
    };
    const Case cases[] = {
        {1'000'000, 16'384, 983'616.0, 0.0},
        {1'000, 16'384, -15'384.0, 5.0}, // the wait is capped at 5 s
        {1'000, 1'500, -500.0, 0.5},
        {1'000, 1'000, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        VirtualClock clock;
        SpeedLimiter limiter(c.rate, clock);
        const auto before = clock.now();
        limiter.wait(c.chunk);
        EXPECT_DOUBLE_EQ(limiter.tokens(), c.tokens_after) << c.rate << "/" << c.chunk;
        EXPECT_NEAR(seconds_between(before, clock.now()), c.waited, 1e-6)
            << c.rate << "/" << c.chunk;
    }
}

TEST(SpeedLimiter, DebtBeyondTheCapCarriesOverToTheNextChunk) {
    VirtualClock clock;
    SpeedLimiter limiter(1000, clock);
    limiter.wait(16'384);
    const auto before = clock.now();
    limiter.wait(1000);
    // 5 s refilled 5000 of the 15384 owed; the new chunk adds 1000 more.
    EXPECT_DOUBLE_EQ(limiter.tokens(), -11'384.0);
    EXPECT_NEAR(seconds_between(before, clock.now()), 5.0, 1e-6);
}

TEST(SpeedLimiter, ConcurrentCallersQueueUpInDebt) {
    VirtualClock clock;
    SpeedLimiter limiter(1000, clock);
    limiter.wait(1000); // empty the bucket
    const auto start = clock.now();
    double second_waited = -1.0;
    bool second_started = false;
    // The second caller takes its chunk while the first is still waiting.
    clock.on_sleep = [&] {
        if (std::exchange(second_started, true)) {
            return;
        }
        const auto second_start = clock.now();
        limiter.wait(500);
        second_waited = seconds_between(second_start, clock.now());
    };
    limiter.wait(500);
    EXPECT_NEAR(second_waited, 1.0, 1e-6);
    EXPECT_GE(seconds_between(start, clock.now()), 0.5);
}

TEST(SpeedLimiter, LiftedOrRaisedLimitEndsTheWaitAndForgivesTheDebt) {
    for (const std::uint64_t new_rate : {std::uint64_t{0}, std::uint64_t{5000}}) {
        VirtualClock clock;
        SpeedLimiter limiter(1000, clock);
        clock.on_sleep = [&] {
            if (clock.sleeps() == 3) {
                limiter.set_rate(new_rate);
            }
        };
        const auto before = clock.now();
        limiter.wait(16'384);
        EXPECT_NEAR(seconds_between(before, clock.now()), 0.3, 1e-6) << new_rate;
        EXPECT_EQ(limiter.tokens(), 0.0) << new_rate;
    }
}

TEST(SpeedLimiter, LoweredLimitKeepsTheDeadline) {
    VirtualClock clock;
    SpeedLimiter limiter(1000, clock);
    clock.on_sleep = [&] { limiter.set_rate(10); };
    const auto before = clock.now();
    limiter.wait(3000);
    EXPECT_NEAR(seconds_between(before, clock.now()), 2.0, 1e-6);
    EXPECT_DOUBLE_EQ(limiter.tokens(), -2000.0);
}

TEST(SpeedLimiter, ADebtTakenAtAHigherRateTakesAsLongToPayAtALowerOne) {
    VirtualClock clock;
    SpeedLimiter limiter(1000, clock);
    StopFlag stop;
    clock.on_sleep = [&] { stop.set(); };
    limiter.wait(3000, &stop); // two seconds owed, 0.1 s of them waited
    clock.on_sleep = nullptr;
    limiter.set_rate(10);
    const auto before = clock.now();
    limiter.wait(0);
    // 1.9 s still owed: 19 bytes at the new rate, not 1999.
    EXPECT_NEAR(limiter.tokens(), -19.0, 1e-9);
    EXPECT_NEAR(seconds_between(before, clock.now()), 1.9, 1e-6);
}

// Large chunks are paid in pieces of 1/32 s of the rate, so eight callers each paying a
// chunk of 40 s of the rate at once still keep to it: none waits the capped 5 s per chunk.
TEST(SpeedLimiter, PayingInPiecesHoldsTheRateForManyLargeChunks) {
    VirtualClock clock;
    SpeedLimiter limiter(3200, clock);
    limiter.wait(3200); // empty the bucket
    const auto start = clock.now();
    StopFlag never;
    for (int caller = 0; caller < 8; ++caller) {
        EXPECT_EQ(limiter.pay(128'000, never, SteadyClock::time_point::max()), 128'000u);
    }
    EXPECT_NEAR(seconds_between(start, clock.now()), 8 * 128'000 / 3200.0, 1e-3);
}

TEST(SpeedLimiter, PayingEndsAtItsDeadlineOrAStopWithPiecesPaid) {
    VirtualClock clock;
    SpeedLimiter limiter(3200, clock);
    limiter.wait(3200);
    StopFlag stop;
    // Each piece of 100 bytes waits 1/32 s; the deadline passes after the fourth.
    const auto until = clock.now() + std::chrono::milliseconds(110);
    EXPECT_EQ(limiter.pay(100'000, stop, until), 400u);
    // A piece is always paid, even after the deadline.
    EXPECT_EQ(limiter.pay(100'000, stop, clock.now()), 100u);
    limiter.set_rate(0);
    EXPECT_EQ(limiter.pay(100'000, stop, clock.now()), 100'000u);
    stop.set();
    limiter.set_rate(3200);
    EXPECT_EQ(limiter.pay(100'000, stop, SteadyClock::time_point::max()), 0u);
}

TEST(SpeedLimiter, StopFlagEndsTheWait) {
    VirtualClock clock;
    SpeedLimiter limiter(1000, clock);
    StopFlag stop;
    clock.on_sleep = [&] { stop.set(); };
    const auto before = clock.now();
    limiter.wait(16'384, &stop);
    EXPECT_NEAR(seconds_between(before, clock.now()), 0.1, 1e-6);
}

} // namespace
} // namespace velmor::engine
