/*
 * Drives graceful_quit and ExitPath against a fake shell and checks what they leave behind: the
 * recorded exit codes, the number of waits and the list written to downloads.json. Several tests
 * run on a hand-moved clock whose sleep callback plays the part of the download workers, changing
 * the running map between two polls. One test uses the real clock with a download added through
 * the manager. SetUp has to name the data file before a test body runs, because saved_list reads
 * the result back from that same path.
 */
#include "app/native/manager/add.hpp"
#include "app/native/manager/downloads.hpp"
#include "app/native/manager/queue.hpp"
#include "app/native/shell/exit_path.hpp"
#include "tests/manager/fake_engine.hpp"
#include "tests/manager/fake_shell.hpp"
#include "tests/manager/temp_home.hpp"

#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmor::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A clock that moves only when the exit path sleeps, and calls `on_sleep` with the number
// of sleeps so far.
class FakeClock final : public ExitClock {
  public:
    std::chrono::steady_clock::time_point now() override { return now_; }
    void sleep_for(std::chrono::milliseconds duration) override {
        now_ += duration;
        ++sleeps;
        // Runs after the count is raised, so the first sleep calls it with 1.
        if (on_sleep) {
            on_sleep(sleeps);
        }
    }

    int sleeps = 0;
    std::function<void(int)> on_sleep;

  private:
    std::chrono::steady_clock::time_point now_{};
};

class ExitPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(home.downloads());
        *shell.downloads().data_file.lock() = home.data_dir() / "downloads.json";
    }
    // Puts a download in the running map as a started job would.
    engine::StopFlag fake_running(std::uint64_t id) {
        engine::StopFlag stop;
        (*shell.downloads().running.lock())[id] = stop;
        return stop;
    }
    manager::AddRequest request(std::string url) {
        manager::AddRequest request;
        request.url = std::move(url);
        request.dir = home.downloads();
        request.source = "app";
        return request;
    }
    nlohmann::json saved_list() {
        std::ifstream in(home.data_dir() / "downloads.json");
        // With exceptions off, a missing or broken file gives a discarded value, which is not an
        // array, so a check fails instead of throwing.
        return nlohmann::json::parse(in, nullptr, false);
    }

    testing::TempHome home;
    std::shared_ptr<testing::FakeEngine> engine = std::make_shared<testing::FakeEngine>();
    testing::FakeShell shell{engine};
    FakeClock clock;
};

TEST_F(ExitPathTest, WithNothingRunningSavesAndEndsAtOnce) {
    graceful_quit(shell, clock);
    EXPECT_EQ(clock.sleeps, 0);
    EXPECT_THAT(shell.exit_codes(), ::testing::ElementsAre(0));
    EXPECT_TRUE(saved_list().is_array());
}

TEST_F(ExitPathTest, StopsEveryRunningDownloadAndWaitsUntilTheyEnd) {
    auto first = fake_running(1);
    auto second = fake_running(2);
    clock.on_sleep = [&](int sleeps) {
        EXPECT_TRUE(first.is_set());
        EXPECT_TRUE(second.is_set());
        EXPECT_TRUE(shell.exit_codes().empty()) << "ended before the downloads stopped";
        // The map is emptied during the fourth sleep, so the next look finds nothing running and
        // exactly four sleeps are counted.
        if (sleeps == 4) {
            shell.downloads().running.lock()->clear();
        }
    };
    graceful_quit(shell, clock);
    EXPECT_EQ(clock.sleeps, 4);
    EXPECT_THAT(shell.exit_codes(), ::testing::ElementsAre(0));
}

TEST_F(ExitPathTest, ADownloadThatDoesNotStopIsLeftAfterTheWaitLimit) {
    fake_running(1);
    graceful_quit(shell, clock);
    // Nothing removes the entry, so only the limit ends the wait. Dividing the two durations gives
    // the plain number of polls that fit in it.
    EXPECT_EQ(clock.sleeps, exit_wait_limit / exit_poll_period);
    EXPECT_THAT(shell.exit_codes(), ::testing::ElementsAre(0));
}

TEST_F(ExitPathTest, RealDownloadsStopAndAreSavedPaused) {
    ASSERT_TRUE(manager::add_download(shell, request("http://127.0.0.1:9/a")));
    // The download must have reached the engine before the quit starts; one still waiting in the
    // queue would be saved as queued, not paused.
    ASSERT_TRUE(engine->wait_for_calls(1));
    // A real worker needs real time to stop; the fake clock would use up the whole limit at once.
    auto real_clock = steady_exit_clock();
    graceful_quit(shell, *real_clock);
    EXPECT_THAT(shell.exit_codes(), ::testing::ElementsAre(0));
    shell.wait_idle();
    EXPECT_EQ(saved_list().at(0).at("status"), "paused");
}

TEST_F(ExitPathTest, StartsOnceAndTheQueueStartsNothingWhileItRuns) {
    fake_running(1);
    // Holds the exit path inside its first sleep until the test has made its second start and its
    // queue calls, so that both surely fall within the run.
    std::promise<void> second_start_done;
    clock.on_sleep = [&](int sleeps) {
        if (sleeps == 1) {
            second_start_done.get_future().wait();
            shell.downloads().running.lock()->clear();
        }
    };
    {
        // The empty deleter lets the shared pointer refer to the fixture's clock without owning
        // it.
        ExitPath exit_path(shell, std::shared_ptr<ExitClock>(&clock, [](ExitClock*) {}));
        exit_path.start();
        exit_path.start();
        ASSERT_TRUE(manager::add_download(shell, request("http://127.0.0.1:9/queued")));
        manager::pump_queue(shell);
        EXPECT_EQ(shell.downloads().items.lock()->at(0).status, manager::Status::queued);
        // Must come before the block ends: the exit codes are read right after it, so leaving the
        // block has to wait for the run, which is still held in its sleep.
        second_start_done.set_value();
    }
    // A second run would have added a second code.
    EXPECT_THAT(shell.exit_codes(), ::testing::ElementsAre(0));
    EXPECT_EQ(saved_list().at(0).at("status"), "queued");
    EXPECT_FALSE(engine->wait_for_calls(1));
}

} // namespace
} // namespace velmor::shell
