/*
 * Raises real signals in the test process and waits for the watcher to call back.
 */
#include "platform/stop_signals.hpp"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

bool wait_for(const std::atomic<int>& calls, int expected) {
    // Waits for up to 100 poll intervals and stops early once enough calls were counted.
    for (int i = 0; i < 100 && calls.load() < expected; ++i) {
        std::this_thread::sleep_for(StopSignalWatcher::poll_interval);
    }
    return calls.load() >= expected;
}

TEST(StopSignalWatcher, CallsBackForInterruptAndTerminate) {
    std::atomic<int> calls{0};
    // The watcher has to exist before the first signal, whose default action would end the test
    // program.
    const StopSignalWatcher watcher([&calls] { ++calls; });
    std::raise(SIGINT);
    EXPECT_TRUE(wait_for(calls, 1));
    std::raise(SIGTERM);
    EXPECT_TRUE(wait_for(calls, 2));
}

} // namespace
} // namespace velmor::platform
