/*
 * Checks that KeepAwake holds exactly one inhibitor while the map of running downloads has
 * entries, and none when it is empty. The tests change that map directly, call check (or let
 * keep_awake_thread call it) and then ask the mocked services what they hold and how often Inhibit
 * was called. The two fixtures differ in the session bus: with a portal on it the portal is used,
 * and without one logind on the system bus is. The last test takes both buses away.
 */
#include "app/native/manager/downloads.hpp"
#include "app/native/services/power/keep_awake.hpp"
#include "tests/manager/fake_shell.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/services/power/mock_logind.hpp"
#include "tests/services/power/mock_portal.hpp"

#include <gtest/gtest.h>

namespace velmor::services {
namespace {

using Held = std::vector<std::array<std::string, 4>>;
using PortalHeld = std::vector<std::pair<guint32, std::string>>;

// Suspend alone: the idle flag (8) would keep the screen from blanking and locking.
constexpr guint32 suspend_only = 4;
// The Arabic text says "downloads in progress"; both services must receive it unchanged.
const std::string reason = "تحميلات جارية";

// logind on the system bus; the session bus is where the test puts it (or nowhere).
class KeepAwakeTest : public ::testing::Test {
  protected:
    // An empty entry is enough, as these tests depend only on whether the map has entries.
    void start_download(std::uint64_t id) { (*shell.downloads().running.lock())[id] = {}; }
    void end_download(std::uint64_t id) { shell.downloads().running.lock()->erase(id); }

    // The mock is built before the shell and before any test body, so the system bus variable
    // already points at the private bus when a KeepAwake is made.
    testing::TempHome home;
    testing::MockLogind logind;
    testing::FakeShell shell;
};

// A desktop without the portal: logind's idle inhibitor, which still lets a suspend asked for
// (the user's, or the end of a batch) go ahead.
class KeepAwakeWithLogindOnly : public KeepAwakeTest {
  protected:
    void SetUp() override {
        // No socket exists at this path, so connecting to the session bus fails and the portal
        // cannot be reached.
        home.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
    }
};

// A desktop whose portal answers: its inhibit, not logind's.
class KeepAwakeWithPortal : public KeepAwakeTest {
  protected:
    // The logind mock of the base class runs as well, so a count of zero there shows that the
    // portal was chosen and not that logind was absent.
    testing::MockPortal portal;
};

TEST_F(KeepAwakeWithLogindOnly, HoldsOneIdleInhibitorWhileAnyDownloadRuns) {
    KeepAwake keep_awake;
    keep_awake.check(shell.downloads());
    EXPECT_EQ(logind.inhibit_calls(), 0);

    start_download(1);
    keep_awake.check(shell.downloads());
    EXPECT_EQ(logind.inhibitors(), (Held{{"idle", "Velmor", reason, "block"}}));

    // Going from one download to two and back to one must neither take a second inhibitor nor drop
    // the first, hence still one call and one holder.
    start_download(2);
    keep_awake.check(shell.downloads());
    end_download(1);
    keep_awake.check(shell.downloads());
    EXPECT_EQ(logind.inhibit_calls(), 1);
    EXPECT_EQ(logind.inhibitors().size(), 1u);

    end_download(2);
    keep_awake.check(shell.downloads());
    // An inhibitor of logind lives as long as its file descriptor is open, and the service notices
    // the closing a little later, so this waits where the portal test can look at once.
    EXPECT_TRUE(logind.wait_for_inhibitors(0));

    // After a release the next download takes a new inhibitor, which brings the call count to 2.
    start_download(3);
    keep_awake.check(shell.downloads());
    EXPECT_EQ(logind.inhibit_calls(), 2);
    EXPECT_EQ(logind.inhibitors().size(), 1u);
}

TEST_F(KeepAwakeWithLogindOnly, TheThreadLooksAtOnceAndThenEveryPeriod) {
    start_download(1);
    std::jthread thread([this](std::stop_token stop) {
        keep_awake_thread(shell, stop, std::chrono::milliseconds(10));
    });
    EXPECT_TRUE(logind.wait_for_inhibitors(1));
    end_download(1);
    EXPECT_TRUE(logind.wait_for_inhibitors(0));
    // Assigning to a std::jthread asks the old thread to stop and joins it, so the count below is
    // final. It is still 1 although the thread looked again every 10 ms.
    thread = {};
    EXPECT_EQ(logind.inhibit_calls(), 1);
}

TEST_F(KeepAwakeWithPortal, HoldsOnePortalInhibitWhileAnyDownloadRuns) {
    KeepAwake keep_awake;
    keep_awake.check(shell.downloads());
    EXPECT_EQ(portal.inhibit_calls(), 0);

    start_download(1);
    keep_awake.check(shell.downloads());
    // Equality with the suspend flag alone also proves that no other flag was sent along.
    EXPECT_EQ(portal.held(), (PortalHeld{{suspend_only, reason}}));

    start_download(2);
    keep_awake.check(shell.downloads());
    end_download(1);
    keep_awake.check(shell.downloads());
    EXPECT_EQ(portal.inhibit_calls(), 1);
    EXPECT_EQ(portal.held().size(), 1u);

    end_download(2);
    keep_awake.check(shell.downloads());
    EXPECT_TRUE(portal.held().empty()) << "released before the check returns";

    start_download(3);
    keep_awake.check(shell.downloads());
    EXPECT_EQ(portal.inhibit_calls(), 2);
    EXPECT_EQ(portal.held().size(), 1u);
    EXPECT_EQ(logind.inhibit_calls(), 0);
}

TEST_F(KeepAwakeWithPortal, TheThreadReleasesWhenDownloadsEndAndWhenItEnds) {
    start_download(1);
    std::jthread thread([this](std::stop_token stop) {
        keep_awake_thread(shell, stop, std::chrono::milliseconds(10));
    });
    EXPECT_TRUE(portal.wait_for_held(1));
    end_download(1);
    EXPECT_TRUE(portal.wait_for_held(0));

    // This download is still running when the thread is told to stop, so the release checked below
    // comes from the thread's end and not from an empty map.
    start_download(2);
    EXPECT_TRUE(portal.wait_for_held(1));
    thread = {};
    EXPECT_TRUE(portal.held().empty()) << "released when the thread ends";
    EXPECT_EQ(portal.inhibit_calls(), 2);
    EXPECT_EQ(logind.inhibit_calls(), 0);
}

// With neither bus reachable, both taking and releasing must pass without an exception and without
// an event to the user interface.
TEST(KeepAwakeWithoutLogind, DoesNothingAndSaysNothing) {
    testing::TempHome home;
    home.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
    home.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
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
