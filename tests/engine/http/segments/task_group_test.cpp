/*
 * Runs a task group with small tasks and checks that a result is handed out as soon as its task
 * ends, whatever the order of starting, and that an exception leaving a task comes back as an
 * error result.
 */
#include "engine/http/segments/task_group.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <new>

namespace velmor::engine {
namespace {

TEST(TaskGroup, GivesResultsInTheOrderTheTasksEnd) {
    TaskGroup group;
    std::atomic<bool> release_first{false};
    group.start([&]() -> TaskGroup::Result {
        // Keeps the first task running until the second result has been taken, so the order of
        // ending is fixed by the test and not by the scheduler.
        while (!release_first) {
            std::this_thread::yield();
        }
        return std::unexpected(EngineError::message("first started"));
    });
    group.start([]() -> TaskGroup::Result { return {}; });

    const auto earliest = group.next_finished();
    ASSERT_TRUE(earliest.has_value());
    EXPECT_TRUE(earliest->has_value()) << "the second task ends first";
    release_first = true;
    const auto latest = group.next_finished();
    ASSERT_TRUE(latest.has_value());
    ASSERT_FALSE(latest->has_value());
    EXPECT_EQ(latest->error().alternate(), "first started");
    // Both results are taken by now, so a further call gives an empty optional instead of waiting.
    EXPECT_FALSE(group.next_finished().has_value());
}

TEST(TaskGroup, ATaskThatThrowsEndsWithAnError) {
    TaskGroup group;
    group.start([]() -> TaskGroup::Result { throw std::bad_alloc(); });
    const auto ended = group.next_finished();
    ASSERT_TRUE(ended.has_value());
    ASSERT_FALSE(ended->has_value());
    EXPECT_EQ(ended->error().alternate(), "std::bad_alloc");
}

} // namespace
} // namespace velmor::engine
