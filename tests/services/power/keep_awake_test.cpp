#include "app/native/manager/downloads.hpp"
#include "app/native/services/power/keep_awake.hpp"
#include "tests/manager/fake_shell.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/services/power/mock_logind.hpp"

#include <gtest/gtest.h>

namespace velmor::services {
namespace {

using Held = std::vector<std::array<std::string, 4>>;

class KeepAwakeTest : public ::testing::Test {
  protected:
    void start_download(std::uint64_t id) { (*shell.downloads().running.lock())[id] = {}; }
    void end_download(std::uint64_t id) { shell.downloads().running.lock()->erase(id); }

    testing::MockLogind logind;
    testing::FakeShell shell;
};

TEST_F(KeepAwakeTest, HoldsOneIdleInhibitorWhileAnyDownloadRuns) {
    KeepAwake keep_awake;
    keep_awake.check(shell.downloads());
    EXPECT_EQ(logind.inhibit_calls(), 0);

    start_download(1);
    keep_awake.check(shell.downloads());
    EXPECT_EQ(logind.inhibitors(), (Held{{"idle", "Velmor", "تحميلات جارية", "block"}}));

    start_download(2);
    keep_awake.check(shell.downloads());
    end_download(1);
    keep_awake.check(shell.downloads());
    EXPECT_EQ(logind.inhibit_calls(), 1);
    EXPECT_EQ(logind.inhibitors().size(), 1u);

    end_download(2);
    keep_awake.check(shell.downloads());
    EXPECT_TRUE(logind.wait_for_inhibitors(0));

    start_download(3);
    keep_awake.check(shell.downloads());
    EXPECT_EQ(logind.inhibit_calls(), 2);
    EXPECT_EQ(logind.inhibitors().size(), 1u);
}

TEST_F(KeepAwakeTest, TheThreadLooksAtOnceAndThenEveryPeriod) {
    start_download(1);
    std::jthread thread([this](std::stop_token stop) {
        keep_awake_thread(shell, stop, std::chrono::milliseconds(10));
    });
    EXPECT_TRUE(logind.wait_for_inhibitors(1));
    end_download(1);
    EXPECT_TRUE(logind.wait_for_inhibitors(0));
    thread = {};
    EXPECT_EQ(logind.inhibit_calls(), 1);
}

TEST(KeepAwakeWithoutLogind, DoesNothingAndSaysNothing) {
    testing::TempHome home;
    home.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
    testing::FakeShell shell;
    (*shell.downloads().running.lock())[1] = {};
    KeepAwake keep_awake;
    keep_awake.check(shell.downloads());
    shell.downloads().running.lock()->clear();
    keep_awake.check(shell.downloads());
    EXPECT_TRUE(shell.events().empty());
}

} // namespace
} // namespace velmor::services
