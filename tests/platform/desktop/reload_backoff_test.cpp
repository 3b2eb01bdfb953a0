/*
 * Checks how long to wait before reloading a page that died: the wait doubles while deaths come
 * close together, stops at a ceiling, and returns to the first value after a calm stretch. The
 * tests pass in the time themselves, so nothing sleeps.
 */
#include "platform/desktop/reload_backoff.hpp"

#include <gtest/gtest.h>

namespace velmor::platform::desktop {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ReloadBackoff, DeathsCloseTogetherWaitLongerUpToTheCeiling) {
    ReloadBackoff backoff;
    auto now = ReloadBackoff::Clock::time_point{} + seconds(1000);
    // 250 ms doubled six times gives 16000; the next doubling, 32000, is cut to 30000.
    const milliseconds expected[] = {milliseconds(250),   milliseconds(500),   milliseconds(1000),
                                     milliseconds(2000),  milliseconds(4000),  milliseconds(8000),
                                     milliseconds(16000), milliseconds(30000), milliseconds(30000)};
    for (const auto wait : expected) {
        EXPECT_EQ(backoff.after_death(now), wait);
        // Each death comes one second after the reload, at most 31 seconds after the last one, and
        // must still count as close.
        now += wait + seconds(1);
    }
}

TEST(ReloadBackoff, APageThatStayedUpStartsAgainFromTheFirstWait) {
    ReloadBackoff backoff;
    auto now = ReloadBackoff::Clock::time_point{} + seconds(1000);
    backoff.after_death(now);
    backoff.after_death(now + seconds(1));
    // Exactly `calm` after the second death is enough. Without the reset the third wait would be
    // 1000 ms.
    EXPECT_EQ(backoff.after_death(now + seconds(1) + ReloadBackoff::calm), ReloadBackoff::first);
}

} // namespace
} // namespace velmor::platform::desktop
