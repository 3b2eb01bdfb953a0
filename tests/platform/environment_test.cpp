/*
 * Checks the layers that make up a variable's value: the inherited environment, program values
 * laid over it, and extra entries for a single child on top. Each result is read in this process,
 * through a real shell child, or both. Program values belong to the whole process and
 * ScopedEnvironment does not restore them, so each test that sets one also forgets it.
 */
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "tests/support/scoped_environment.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace velmor::platform {
namespace {

std::string child_sees(const std::string& script, const EnvironmentEntries& extra = {}) {
    auto run = run_process("/bin/sh", {"-c", script}, {}, extra);
    // Both the outer result and the value inside it must be present before the output is read.
    // Otherwise the failure is recorded and an empty string returned.
    EXPECT_TRUE(run && *run);
    return run && *run ? (*run)->out : std::string();
}

TEST(ProgramValues, HideTheInheritedValueForTheProgramAndItsChildrenOnly) {
    const testing::ScopedEnvironment inherited("VELMOR_TEST_VALUE", "inherited");
    EXPECT_EQ(environment_variable("VELMOR_TEST_VALUE"), "inherited");

    set_program_value("VELMOR_TEST_VALUE", "given");
    EXPECT_EQ(environment_variable("VELMOR_TEST_VALUE"), "given");
    // The program value is kept apart from the process environment, so getenv still gives the
    // inherited one.
    EXPECT_STREQ(std::getenv("VELMOR_TEST_VALUE"), "inherited");
    EXPECT_EQ(child_sees("printf %s \"$VELMOR_TEST_VALUE\""), "given");

    // Forgetting uncovers the inherited value; it does not unset the variable.
    forget_program_value("VELMOR_TEST_VALUE");
    EXPECT_EQ(environment_variable("VELMOR_TEST_VALUE"), "inherited");
    EXPECT_EQ(child_sees("printf %s \"$VELMOR_TEST_VALUE\""), "inherited");
}

TEST(ChildEnvironment, ExtraEntriesComeOnTopAndTheRestIsInherited) {
    const testing::ScopedEnvironment inherited("VELMOR_TEST_VALUE", "inherited");
    set_program_value("VELMOR_TEST_OTHER", "given");
    // ${HOME:+home} prints "home" when HOME is set and not empty, so inheritance is shown without
    // depending on the actual path.
    EXPECT_EQ(child_sees("printf '%s %s %s' \"$VELMOR_TEST_VALUE\" \"$VELMOR_TEST_OTHER\" "
                         "\"${HOME:+home}\"",
                         {{"VELMOR_TEST_VALUE", "extra"}}),
              "extra given home");
    forget_program_value("VELMOR_TEST_OTHER");
}

TEST(ChildEnvironment, PutsALibraryFolderFirst) {
    testing::ScopedEnvironment library_path("LD_LIBRARY_PATH", std::nullopt);
    // No colon may trail when nothing was set before, because the loader takes an empty entry as
    // the current folder.
    EXPECT_EQ(library_path_first("/tools/lib"),
              (EnvironmentEntries{{"LD_LIBRARY_PATH", "/tools/lib"}}));
    library_path.set("LD_LIBRARY_PATH", "/earlier");
    EXPECT_EQ(library_path_first("/tools/lib"),
              (EnvironmentEntries{{"LD_LIBRARY_PATH", "/tools/lib:/earlier"}}));
}

// Giving a value while other threads start children: each child sees one whole value.
TEST(ProgramValues, MayChangeWhileChildrenStart) {
    std::jthread setter([](std::stop_token stop) {
        for (int round = 0; !stop.stop_requested(); ++round) {
            // The words differ in length and letters, so a mixture of the two would be noticed.
            set_program_value("VELMOR_TEST_VALUE", round % 2 == 0 ? "even" : "odd");
        }
    });
    for (int i = 0; i < 20; ++i) {
        const auto seen = child_sees("printf %s \"$VELMOR_TEST_VALUE\"");
        // Empty is allowed because a child may start before the setter's first round.
        EXPECT_TRUE(seen == "even" || seen == "odd" || seen.empty()) << seen;
    }
    setter.request_stop();
    // The setter must be finished before the value is forgotten, or a last round could set it
    // again for later tests.
    setter.join();
    forget_program_value("VELMOR_TEST_VALUE");
}

} // namespace
} // namespace velmor::platform
