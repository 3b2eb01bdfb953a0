/*
 * Calls the queue commands by name with JSON arguments and checks which downloads each one
 * changes. A null reply means the command was accepted, even when there was nothing to do. A
 * waiting item changes status at once, but a running one is only told to stop and its job records
 * the status later, so tests wait for the shell to be idle before reading it. Several tests first
 * fill the slots with running downloads, so that queued items stay queued long enough to be
 * checked.
 */
#include "app/native/manager/queue_commands.hpp"
#include "tests/manager/command_harness.hpp"

#include <gtest/gtest.h>

namespace velmor::manager {
namespace {

using nlohmann::json;

constexpr std::string_view not_found = "التحميل غير موجود";

// The loops below rely on this list being complete: a status added to the enum has to be added
// here to be tested.
const Status every_status[] = {Status::downloading, Status::queued, Status::scheduled,
                               Status::paused,      Status::done,   Status::error};

class QueueCommands : public testing::CommandTest {
  protected:
    // Setting the limit through the command also pumps the queue, so items already queued may
    // start at once.
    void limit_to(std::uint64_t limit) {
        ASSERT_EQ(call("set_limits", {{"maxActive", limit}, {"speedLimit", 0}}),
                  ReplyValue(nullptr));
    }

    // Starts the item's download; the engine holds it until it is stopped.
    void start_running(std::uint64_t id) {
        const std::size_t started = engine->requests().size();
        ASSERT_EQ(call("start_now", {{"id", id}}), ReplyValue(nullptr));
        ASSERT_TRUE(engine->wait_for_calls(started + 1));
    }

    bool is_running(std::uint64_t id) { return shell.downloads().running.lock()->contains(id); }

    // A missing item gives the same answer as an item without an error, so the tests check the
    // status as well.
    std::optional<std::string> error_of(std::uint64_t id) {
        const auto found = item(id);
        return found ? found->error : std::nullopt;
    }
};

TEST_F(QueueCommands, PausePausesOnlyWaitingDownloads) {
    for (const Status status : every_status) {
        put(1, status);
        const std::size_t events = events_named("item");
        EXPECT_EQ(call("pause", {{"id", 1}}), ReplyValue(nullptr));
        // An item put in as downloading has no job behind it here, and pause leaves its status
        // alone.
        const bool waiting = status == Status::queued || status == Status::scheduled;
        EXPECT_EQ(status_of(1), waiting ? Status::paused : status) << serialize_status(status);
        EXPECT_EQ(events_named("item"), events + (waiting ? 1 : 0));
        shell.downloads().items.lock()->clear();
    }
    EXPECT_EQ(call("pause", {{"id", 7}}), ReplyValue(nullptr));
}

TEST_F(QueueCommands, PauseStopsARunningDownloadWhoseJobRecordsIt) {
    put(1, Status::queued);
    start_running(1);
    EXPECT_EQ(call("pause", {{"id", 1}}), ReplyValue(nullptr));
    // A second pause must be harmless whether the job is still stopping or has ended; the engine
    // sees one stop.
    EXPECT_EQ(call("pause", {{"id", 1}}), ReplyValue(nullptr));
    shell.wait_idle();
    EXPECT_EQ(engine->stopped_calls(), 1u);
    EXPECT_FALSE(engine->gave_up_waiting());
    EXPECT_FALSE(is_running(1));
    EXPECT_EQ(status_of(1), Status::paused);
    EXPECT_EQ(error_of(1), std::nullopt);
}

TEST_F(QueueCommands, ResumeQueuesOnlyPausedAndFailedDownloads) {
    // A full queue keeps the pump from starting what resume queues.
    limit_to(1);
    put(9, Status::queued);
    start_running(9);
    for (const Status status : every_status) {
        put(1, status, [](Item& entry) { entry.error = "earlier failure"; });
        EXPECT_EQ(call("resume", {{"id", 1}}), ReplyValue(nullptr));
        const bool resumable = status == Status::paused || status == Status::error;
        EXPECT_EQ(status_of(1), resumable ? Status::queued : status) << serialize_status(status);
        // Resume keeps the old error while the item waits; the next test shows that it is gone
        // once the download starts.
        EXPECT_EQ(error_of(1), "earlier failure");
        // Only item 1 is taken out, because item 9 has a running job that still needs its entry.
        std::erase_if(*shell.downloads().items.lock(),
                      [](const Item& item) { return item.id == 1; });
    }
    EXPECT_EQ(call("resume", {{"id", 1}}), ReplyValue(std::unexpected(std::string(not_found))));
    // Resuming a running download must not start it twice, so the engine's count stays at one
    // request.
    EXPECT_EQ(call("resume", {{"id", 9}}), ReplyValue(nullptr));
    EXPECT_TRUE(is_running(9));
    EXPECT_EQ(engine->requests().size(), 1u);
}

TEST_F(QueueCommands, ResumeStartsTheDownloadWhenASlotIsFree) {
    put(1, Status::error, [](Item& entry) { entry.error = "earlier failure"; });
    EXPECT_EQ(call("resume", {{"id", 1}}), ReplyValue(nullptr));
    ASSERT_TRUE(engine->wait_for_calls(1));
    EXPECT_EQ(status_of(1), Status::downloading);
    EXPECT_EQ(error_of(1), std::nullopt);
}

TEST_F(QueueCommands, StartNowStartsAnythingButFinishedOrRunningDownloadsPastTheLimit) {
    for (std::uint64_t id = 1; id <= 3; ++id) {
        put(id, Status::queued);
    }
    // Fills all three slots, so that each start_now below has to go past the limit.
    limit_to(3);
    ASSERT_TRUE(engine->wait_for_calls(3));

    std::uint64_t id = 10;
    for (const Status status : {Status::queued, Status::scheduled, Status::paused, Status::error}) {
        put(id, status);
        start_running(id);
        EXPECT_TRUE(is_running(id)) << serialize_status(status);
        EXPECT_EQ(status_of(id), Status::downloading);
        ++id;
    }
    put(20, Status::done);
    EXPECT_EQ(call("start_now", {{"id", 20}}), ReplyValue(nullptr));
    EXPECT_EQ(call("start_now", {{"id", 1}}), ReplyValue(nullptr));
    EXPECT_EQ(call("start_now", {{"id", 99}}), ReplyValue(nullptr));
    EXPECT_EQ(status_of(20), Status::done);
    // Three requests filled the slots and four went past the limit. The finished, the running and
    // the unknown id added none.
    EXPECT_EQ(engine->requests().size(), 7u);
}

TEST_F(QueueCommands, PauseAllAndResumeAllLeaveScheduledAndFailedDownloadsAlone) {
    put(1, Status::queued);
    start_running(1);
    put(2, Status::queued);
    put(3, Status::scheduled);
    put(4, Status::paused);
    put(5, Status::error);
    put(6, Status::done);
    // Item 1 already takes the only slot, so the pump this sets off cannot start item 2.
    limit_to(1);

    EXPECT_EQ(call("pause_all"), ReplyValue(nullptr));
    shell.wait_idle();
    EXPECT_EQ(status_of(1), Status::paused);
    EXPECT_EQ(status_of(2), Status::paused);
    EXPECT_EQ(status_of(3), Status::scheduled);
    EXPECT_EQ(status_of(5), Status::error);
    EXPECT_EQ(status_of(6), Status::done);

    EXPECT_EQ(call("resume_all"), ReplyValue(nullptr));
    // The first call was the start before the pause, the second is the restart. The single slot
    // goes to item 1, the smallest id, while 2 and 4 wait.
    ASSERT_TRUE(engine->wait_for_calls(2));
    EXPECT_EQ(status_of(1), Status::downloading);
    EXPECT_EQ(status_of(2), Status::queued);
    EXPECT_EQ(status_of(4), Status::queued);
    EXPECT_EQ(status_of(3), Status::scheduled);
    EXPECT_EQ(status_of(5), Status::error);
}

// A failed download that left a resume state or fetched media pieces beside its output
// continues with "resume all"; one that left nothing to continue from stays failed.
TEST_F(QueueCommands, ResumeAllContinuesFailedDownloadsThatLeftProgress) {
    limit_to(1);
    // Holds the only slot, so that items put back in the queue stay there and can be told from
    // failed ones.
    put(1, Status::queued);
    start_running(1);
    // A state file or a piece in the work folder is enough to continue from; a .part file alone is
    // not, so item 4 stays failed.
    const struct {
        std::uint64_t id;
        const char* output;
        const char* left;
        Status after;
    } cases[] = {
        {2, "2.bin", "2.bin.vlm", Status::queued},
        {3, "3.mp4", "3.mp4.parts/t0/s1.ts", Status::queued},
        {4, "4.bin", "4.bin.part", Status::error},
    };
    for (const auto& c : cases) {
        put(c.id, Status::error, [&](Item& entry) { entry.output = folder() / c.output; });
        testing::write_file(folder() / c.left, "x");
    }
    // This item has no output path, so there is no place to look for leftovers.
    put(5, Status::error);

    EXPECT_EQ(call("resume_all"), ReplyValue(nullptr));
    for (const auto& c : cases) {
        EXPECT_EQ(status_of(c.id), c.after) << c.output;
    }
    EXPECT_EQ(status_of(5), Status::error);
}

TEST_F(QueueCommands, RaisingTheLimitStartsTheWaitingDownloadsWithTheSmallestIds) {
    limit_to(1);
    put(1, Status::queued);
    start_running(1);
    // Put in out of order on purpose: raising the limit from 1 to 3 frees two slots, which must go
    // to 4 and 5 although 6 comes first in the list.
    for (const std::uint64_t id : {6, 4, 5, 9}) {
        put(id, Status::queued);
    }
    limit_to(3);
    ASSERT_TRUE(engine->wait_for_calls(3));
    EXPECT_EQ(status_of(4), Status::downloading);
    EXPECT_EQ(status_of(5), Status::downloading);
    EXPECT_EQ(status_of(6), Status::queued);
    EXPECT_EQ(status_of(9), Status::queued);
}

} // namespace
} // namespace velmor::manager
