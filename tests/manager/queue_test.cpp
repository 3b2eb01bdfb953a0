/*
 * Checks how downloads get started: pump_queue fills the free places up to the limit, while
 * start_download starts one item by id whatever the limit. The tests put items into the shared
 * list, call one or both, then read back what happened from the shell's events, the requests the
 * fake engine received and the `running` map. An entry in `running` can be read as soon as the
 * start call returns. Engine requests are read only after waiting for the expected number of
 * calls.
 */
#include "app/native/manager/queue.hpp"
#include "tests/manager/manager_fixture.hpp"

namespace velmor::manager {
namespace {

// The ids announced as started, in order (the engine's own reports show active pieces).
std::vector<std::uint64_t> started_ids(const std::vector<testing::Event>& events) {
    std::vector<std::uint64_t> ids;
    for (const auto& event : events) {
        // value() throws on a payload that is not strict JSON or not an item, so a malformed event
        // fails the test instead of being passed over.
        const auto item = visit_item_map(parse_strict(event.payload).value()).value();
        if (item.status == Status::downloading && item.active == 0) {
            ids.push_back(item.id);
        }
    }
    return ids;
}

class Queue : public testing::ManagerTest {};

TEST_F(Queue, PumpLimitsAndOrder) {
    const struct {
        const char* name;
        std::uint64_t max_active;
        std::vector<std::pair<std::uint64_t, Status>> items;
        // How many entries to put into `running` that belong to no item in the list.
        std::size_t already_running;
        std::vector<std::uint64_t> started;
    } cases[] = {
        {"smallest id first",
         2,
         {{9, Status::queued}, {4, Status::queued}, {6, Status::queued}},
         0,
         {4, 6}},
        {"max_active 0 counts as 1", 0, {{1, Status::queued}, {2, Status::queued}}, 0, {1}},
        {"only queued items start",
         5,
         {{1, Status::scheduled},
          {2, Status::paused},
          {3, Status::error},
          {4, Status::done},
          {5, Status::downloading},
          {6, Status::queued}},
         0,
         {6}},
        {"running entries count, not statuses",
         2,
         {{1, Status::queued}, {2, Status::queued}},
         1,
         {1}},
        {"full", 1, {{1, Status::queued}}, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the shell, so the shell is destroyed before the environment is put back.
        testing::TempHome case_home;
        testing::FakeShell case_shell(engine);
        std::filesystem::create_directories(case_home.downloads());
        auto record = prefs(case_shell);
        record.max_active = c.max_active;
        save_prefs(case_shell, record);
        for (const auto& [id, status] : c.items) {
            Item entry;
            entry.id = id;
            entry.url = "http://h/case" + std::to_string(id);
            entry.status = status;
            // The lock is a temporary that ends with the statement, so the list is free again when
            // pump_queue needs it.
            case_shell.downloads().items.lock()->push_back(entry);
        }
        // Ids from 1000 up cannot collide with the items' ids. With max_active 2 and one such
        // entry a single place is left, so of items 1 and 2 only 1 starts.
        for (std::size_t n = 0; n < c.already_running; ++n) {
            case_shell.downloads().running.lock()->emplace(1000 + n, engine::StopFlag());
        }
        pump_queue(case_shell);
        EXPECT_EQ(started_ids(case_shell.events()), c.started);
        // The downloads must end before this case's shell and home go out of scope. The events are
        // compared first, so reports made while stopping cannot mix in.
        case_shell.stop_all_and_wait();
    }
}

TEST_F(Queue, StartBuildsTheEngineRequestFromTheItem) {
    // Enough places for one pump to start all five items.
    set_max_active(5);
    put(1, Status::queued, [&](Item& i) { i.connections = 6; });
    // An item that already has an output continues into exactly that file: the target is the file,
    // not the folder, and no name is picked.
    put(2, Status::queued, [&](Item& i) {
        i.url = "http://h/resumed.bin";
        i.output = folder() / "resumed.bin";
        i.headers = {{"cookie", "c=1"}};
    });
    put(3, Status::queued, [&](Item& i) {
        i.url = "http://h/v.m3u8";
        i.kind = "hls";
        i.title = "t";
    });
    put(4, Status::queued, [&](Item& i) {
        i.url = "http://h/v.mpd";
        i.kind = "dash";
    });
    // A kind that is neither "hls" nor "dash" falls back to a plain download.
    put(5, Status::queued, [&](Item& i) {
        i.url = "http://h/odd";
        i.kind = "torrent";
    });
    pump_queue(shell);
    ASSERT_TRUE(engine->wait_for_calls(5));

    // Keyed by url so that the checks do not depend on the order in which the requests reached the
    // engine.
    std::map<std::string, EngineRequest> by_url;
    for (auto& request : engine->requests()) {
        by_url.emplace(std::visit([](const auto& o) { return o.url; }, request), request);
    }
    const auto& fresh = std::get<engine::DownloadOptions>(by_url.at("http://h/1"));
    EXPECT_EQ(fresh.target, folder());
    EXPECT_TRUE(fresh.pick_name);
    EXPECT_EQ(fresh.connections, 6u);
    EXPECT_EQ(fresh.stall_timeout, std::chrono::seconds(20));
    EXPECT_EQ(fresh.min_piece, 1024u * 1024u);
    EXPECT_EQ(fresh.max_retries, 8u);
    EXPECT_FALSE(fresh.overwrite);
    // A request with a limiter of its own would not follow later changes to the manager's rate.
    EXPECT_EQ(fresh.limiter, downloads().limiter);
    EXPECT_TRUE(fresh.on_progress);

    const auto& resumed = std::get<engine::DownloadOptions>(by_url.at("http://h/resumed.bin"));
    EXPECT_EQ(resumed.target, folder() / "resumed.bin");
    EXPECT_FALSE(resumed.pick_name);
    EXPECT_EQ(resumed.headers, (engine::HeaderList{{"cookie", "c=1"}}));

    const auto& hls = std::get<engine::MediaOptions>(by_url.at("http://h/v.m3u8"));
    EXPECT_EQ(hls.variant, engine::MediaVariant::hls);
    EXPECT_EQ(hls.title, "t");
    EXPECT_EQ(hls.target, folder());
    EXPECT_TRUE(hls.pick_name);
    EXPECT_EQ(hls.limiter, downloads().limiter);
    EXPECT_EQ(std::get<engine::MediaOptions>(by_url.at("http://h/v.mpd")).variant,
              engine::MediaVariant::dash);
    EXPECT_TRUE(std::holds_alternative<engine::DownloadOptions>(by_url.at("http://h/odd")));

    // The stop flag handed to the engine is the one in `running`.
    std::get<engine::DownloadOptions>(by_url.at("http://h/1")).stop.set();
    // by_url holds copies of the requests, so this also shows that copies of a stop flag share one
    // state.
    EXPECT_TRUE(downloads().running.lock()->at(1).is_set());
}

TEST_F(Queue, StartClearsTheErrorAndSaves) {
    // start_download accepts a failed item, which pump_queue passes over.
    put(1, Status::error, [&](Item& i) { i.error = "old"; });
    start_download(shell, 1);
    const auto events = item_events();
    ASSERT_FALSE(events.empty());
    // Only the first event is checked, since the engine may report more after the start.
    EXPECT_EQ(events[0].status, Status::downloading);
    EXPECT_FALSE(events[0].error);
    EXPECT_EQ(saved_list().at(0).status, Status::downloading);
    EXPECT_EQ(running_count(), 1u);
}

TEST_F(Queue, StartLeavesMissingDoneAndRunningItemsAlone) {
    put(1, Status::done);
    put(2, Status::paused);
    start_download(shell, 1);
    start_download(shell, 99);
    EXPECT_TRUE(shell.events().empty());
    EXPECT_EQ(running_count(), 0u);

    // Paused items wait for an explicit start; the pump never picks them.
    start_download(shell, 2);
    ASSERT_TRUE(engine->wait_for_calls(1));
    // A copy of the flag, kept so that the download can be stopped after the second start has been
    // shown to add neither a request nor an event.
    const auto flag = downloads().running.lock()->at(2);
    start_download(shell, 2);
    EXPECT_EQ(engine->requests().size(), 1u);
    EXPECT_EQ(started_ids(shell.events()), std::vector<std::uint64_t>{2});
    flag.set();
    // The status turns to paused only once the stopped download has wound up, so it is read after
    // the wait.
    shell.wait_idle();
    EXPECT_EQ(item(2)->status, Status::paused);
}

TEST_F(Queue, StartNowIgnoresTheLimit) {
    set_max_active(1);
    put(1, Status::queued);
    put(2, Status::paused);
    // Item 1 takes the only place; item 2 then starts beside it, giving two running with a limit
    // of one.
    pump_queue(shell);
    start_download(shell, 2);
    EXPECT_EQ(running_count(), 2u);
}

} // namespace
} // namespace velmor::manager
