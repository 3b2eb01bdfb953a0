/*
 * Downloads random bodies from a local server and compares the finished files byte for byte, along
 * with the saved list and the order of the events. The manager's functions are called directly,
 * without command names, and the transfers go on in the background, so final results are read
 * after shell.wait_idle(). The saved list is also read right after each add, which must have
 * written it before returning. Slowed or stalled routes keep transfers running long enough for the
 * steps in between.
 */
#include "app/native/manager/add.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/prefs_store.hpp"
#include "app/native/manager/queue_commands.hpp"
#include "engine/shared/companion_files.hpp"
#include "engine/shared/resume_state.hpp"
#include "platform/file.hpp"
#include "tests/manager/fake_shell.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/support/test_server.hpp"

#include <algorithm>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <ranges>

namespace velmor::manager {
namespace {

namespace fs = std::filesystem;

// Reads the file and not the list in memory, so it shows what a restart would find. A missing or
// unreadable file makes value() throw, which fails the test.
std::vector<Status> saved_statuses(const fs::path& list) {
    std::vector<Status> statuses;
    const auto items = visit_item_list(platform::read_whole_file(list).value()).value();
    for (const auto& item : items) {
        statuses.push_back(item.status);
    }
    return statuses;
}

// Throws on a payload that is not an item, so the tests that use it also require that the events
// they look at are item events.
Item item_of(const testing::Event& event) {
    return visit_item_map(parse_strict(event.payload).value()).value();
}

// The real engine behind the manager, a home of its own and a local server.
class EndToEnd : public ::testing::Test {
  protected:
    EndToEnd() {
        // The folder has to exist before the first add, which refuses one that does not.
        fs::create_directories(folder);
        load_download_list(shell.downloads(), home.data_dir());
    }

    // Must stay above folder, whose initial value is taken from it; members are set up in the
    // order of declaration and destroyed in reverse, so the shell goes before the server and the
    // home.
    testing::TempHome home;
    testing::TestServer server;
    testing::FakeShell shell{real_engine()};
    const fs::path folder = home.downloads();
};

TEST_F(EndToEnd, ThreeDownloadsWithTwoAtATime) {
    auto record = prefs(shell);
    // Saved before the first add, so the limit already holds when the first download starts.
    record.max_active = 2;
    save_prefs(shell, record);

    const struct {
        const char* name;
        std::size_t size;
    } files[] = {{"a.bin", 300'000}, {"b.bin", 1'000'000}, {"c.bin", 300'000}};
    std::vector<testing::Body> bodies;
    for (std::size_t n = 0; n < std::size(files); ++n) {
        bodies.push_back(testing::random_body(files[n].size, n + 1));
        testing::Route route;
        route.body = bodies.back();
        // At full speed the first file could be finished before the third is added, and the saved
        // statuses expected below would not hold.
        route.bytes_per_second = 1'000'000;
        server.route(std::string("/") + files[n].name, route);
    }

    const auto list = home.data_dir() / "downloads.json";
    // Row n is the whole list after add number n + 1. The third download finds both places taken
    // and is saved as queued.
    const std::vector<std::vector<Status>> saved_after_add = {
        {Status::downloading},
        {Status::downloading, Status::downloading},
        {Status::downloading, Status::downloading, Status::queued},
    };
    for (std::size_t n = 0; n < std::size(files); ++n) {
        AddRequest request;
        request.url = server.url(std::string("/") + files[n].name);
        request.dir = folder;
        request.source = "app";
        request.connections = 4;
        EXPECT_EQ(add_download(shell, request).value(), n + 1);
        EXPECT_EQ(saved_statuses(list), saved_after_add[n]);
    }
    shell.wait_idle();

    // In the order of the events, never more than two run, and the third starts only
    // after one of the first two has ended.
    std::map<std::uint64_t, Status> status_of;
    std::size_t most_running = 0;
    bool one_ended = false;
    for (const auto& event : shell.events()) {
        const auto item = item_of(event);
        if (item.id == 3 && item.status == Status::downloading) {
            EXPECT_TRUE(one_ended);
        }
        // Updated after the check above, so the flag speaks of earlier events: item 3 may start
        // once item 1 or 2 has been announced as done.
        one_ended = one_ended || item.status == Status::done;
        status_of[item.id] = item.status;
        // Counts over the latest status of each item. With items 1 and 2 downloading and 3 queued
        // the count is 2; it would reach 3 if the third started too early.
        most_running = std::max<std::size_t>(
            most_running, std::ranges::count(status_of | std::views::values, Status::downloading));
    }
    // Equality also rules out the opposite failure, where the downloads run one after another.
    EXPECT_EQ(most_running, 2u);

    const auto saved = visit_item_list(platform::read_whole_file(list).value()).value();
    ASSERT_EQ(saved.size(), 3u);
    for (std::size_t n = 0; n < std::size(files); ++n) {
        EXPECT_EQ(saved[n].status, Status::done);
        EXPECT_EQ(saved[n].output, folder / files[n].name);
        EXPECT_EQ(saved[n].total, files[n].size);
        EXPECT_EQ(saved[n].done, files[n].size);
        EXPECT_EQ(platform::read_whole_file(folder / files[n].name).value(), *bodies[n]);
        EXPECT_FALSE(fs::exists(folder / (std::string(files[n].name) + ".part")));
        EXPECT_FALSE(fs::exists(folder / (std::string(files[n].name) + ".vlm")));
    }
    // Three finished downloads give three notifications and three batch checks, none skipped and
    // none repeated.
    EXPECT_EQ(shell.notifications().size(), 3u);
    EXPECT_EQ(shell.batch_checks(), 3);
}

// Paused while it runs and resumed, a download ends as the served file, and the resume asks
// only for the bytes that were missing.
TEST_F(EndToEnd, PausedAndResumedFetchesOnlyTheMissingRanges) {
    constexpr std::uint64_t size = 4'000'000;
    constexpr std::uint64_t sent_before_pause = 1'000'000;
    const auto body = testing::random_body(size, 9);
    // Nothing past the first million bytes leaves the server before the pause, which comes
    // once the server has sent them.
    std::promise<void> sent;
    // More than one connection may reach the stall, and setting a promise twice throws, so the
    // first one alone sets it.
    std::once_flag sent_once;
    server.route(
        "/f.bin",
        {.body = body,
         .etag = "\"f\"",
         .faults = {{.kind = testing::Fault::Kind::stall_after_sent,
                     .bytes = sent_before_pause,
                     .stall = std::chrono::minutes(10),
                     .on_stall = [&] { std::call_once(sent_once, [&] { sent.set_value(); }); }}}});
    AddRequest request;
    request.url = server.url("/f.bin");
    request.dir = folder;
    request.source = "app";
    request.connections = 4;
    const auto id = add_download(shell, request).value();
    sent.get_future().wait();
    pause(shell, id);
    // The saved state is read only after the job has ended, since pause() may return while the
    // transfer is still stopping.
    shell.wait_idle();

    const auto target = folder / "f.bin";
    const auto saved = engine::load_saved_state(target);
    ASSERT_TRUE(saved.has_value());
    std::uint64_t on_disk = 0;
    for (const auto& segment : saved->segments) {
        // A segment has its bytes from start up to pos. One that began at 0 and stands at 250,000
        // adds 250,000.
        on_disk += segment.pos - segment.start;
    }
    // An upper limit and not an exact value: bytes the server has sent may not have been written
    // when the pause arrives.
    EXPECT_LE(on_disk, sent_before_pause);
    EXPECT_EQ(item_of(shell.events().back()).status, Status::paused);

    // Same body and same etag, now without the stall, so the saved state still describes the
    // served file.
    server.route("/f.bin", {.body = body, .etag = "\"f\""});
    const auto asked_before = server.requests().size();
    ASSERT_TRUE(resume(shell, id));
    shell.wait_idle();

    const auto done = item_of(shell.events().back());
    EXPECT_EQ(done.status, Status::done);
    EXPECT_EQ(done.output, target);
    EXPECT_EQ(platform::read_whole_file(target).value(), *body);
    EXPECT_FALSE(fs::exists(engine::part_path(target)));
    EXPECT_FALSE(fs::exists(engine::state_path(target)));
    // Every piece request of the resume lies inside a range the pause left missing.
    const auto requests = server.requests();
    for (std::size_t n = asked_before; n < requests.size(); ++n) {
        const auto range = requests[n].header("range").value_or("");
        // The open-ended request from byte 0 names no piece, so it is left out of the comparison.
        if (range == "bytes=0-") {
            continue;
        }
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        // A request without a range header arrives here as an empty text, yields no numbers and
        // fails, so fetching the whole file again would not go unnoticed.
        ASSERT_EQ(std::sscanf(range.c_str(), "bytes=%lu-%lu", &first, &last), 2) << range;
        EXPECT_TRUE(std::ranges::any_of(saved->segments, [&](const engine::Segment& missing) {
            // The missing part runs from pos up to but not including end, while the last byte of
            // an HTTP range is included, hence < for last. With pos 250,000 and end 1,000,000,
            // bytes=250000-999999 just fits. A finished segment has pos equal to end and matches
            // nothing.
            return missing.pos <= first && last < missing.end;
        })) << range;
    }
}

} // namespace
} // namespace velmor::manager
