/*
 * Checks whom a stop reaches: a watch runs its callback when its own flag or that flag's parent is
 * set, while setting a child leaves the parent's watches alone. Copies act as one flag, so watches
 * made through either of them fire together.
 */
#include "engine/shared/stop_flag.hpp"

#include <gtest/gtest.h>
#include <optional>

namespace velmor::engine {
namespace {

TEST(StopFlag, AWatchIsCalledForEachSetWhileItLives) {
    struct Case {
        const char* name;
        bool watch_child; // else the parent
        bool set_child;   // else the parent
        int calls;
    };
    const Case cases[] = {
        {"the watched flag", false, false, 1},
        {"the parent of a watched child", true, false, 1},
        {"a watched child", true, true, 1},
        {"the child of a watched parent", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StopFlag parent;
        const StopFlag child = StopFlag::linked_to(parent);
        int calls = 0;
        // An optional lets the watch end while both flags live on, so the second set() below
        // happens without it.
        std::optional<StopFlag::Watch> watch;
        watch.emplace(c.watch_child ? child : parent, [&calls] { ++calls; });
        (c.set_child ? child : parent).set();
        EXPECT_EQ(calls, c.calls);
        watch.reset();
        (c.set_child ? child : parent).set();
        EXPECT_EQ(calls, c.calls) << "no call once the watch is gone";
    }
}

TEST(StopFlag, CopiesShareTheFlagAndItsWatches) {
    const StopFlag flag;
    // Setting the copy must show in the original, so the copy has to be a real second object.
    const StopFlag copy = flag; // NOLINT(performance-unnecessary-copy-initialization)
    int calls = 0;
    const StopFlag::Watch first(flag, [&calls] { ++calls; });
    const StopFlag::Watch second(copy, [&calls] { ++calls; });
    copy.set();
    EXPECT_TRUE(flag.is_set());
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace velmor::engine
