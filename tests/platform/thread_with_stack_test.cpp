/*
 * Checks that run_on_thread_with_stack gives its thread the name and stack asked for, with the
 * task itself reporting both.
 */
#include "platform/thread_with_stack.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <string>

namespace velmor::platform {
namespace {

std::string own_thread_name() {
    // Linux keeps at most 15 bytes of a thread name, plus the closing zero.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(ThreadWithStack, RunsTheTaskOnANamedThreadWithTheStackAndWaits) {
    std::string name;
    std::size_t stack = 0;
    // The call returns only after the task has ended, so the locals it fills by reference can be
    // read right after it.
    const auto ran = run_on_thread_with_stack(8 * 1024 * 1024, "configuration", [&] {
        name = own_thread_name();
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
    });
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(name, "configuration");
    // The system may round the size up, so more than was asked for is fine.
    EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(ThreadWithStack, ALongNameIsCutToWhatTheSystemKeeps) {
    std::string name;
    ASSERT_TRUE(run_on_thread_with_stack(1024 * 1024, "a-name-longer-than-fifteen",
                                         [&] { name = own_thread_name(); }));
    EXPECT_EQ(name, "a-name-longer-t");
}

} // namespace
} // namespace velmor::platform
