/*
 * Drives the manager through whole downloads against a local server: add, pause, resume, kill,
 * fail and retry, all with the real transfer code. Each test sets a route on the server, adds a
 * download, waits for the shell to go idle, then checks the emitted events, the saved list, the
 * engine's saved state and the files on disk. Faults in a route decide exactly how many bytes get
 * out before a transfer breaks. To continue a download, a test first replaces the route with a
 * healthy one, notes how many requests have been made, and then resumes.
 */
#include "app/native/manager/add.hpp"
#include "app/native/manager/download_commands.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/prefs_store.hpp"
#include "app/native/manager/queue_commands.hpp"
#include "engine/shared/companion_files.hpp"
#include "engine/shared/resume_state.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"
#include "tests/manager/fake_shell.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/test_server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <ranges>

namespace velmor::manager {
namespace {

namespace fs = std::filesystem;

// Reads the list back from disk rather than from the shell's memory, so a status that was changed
// but not saved shows up as a mismatch.
std::vector<Status> saved_statuses(const fs::path& list) {
    std::vector<Status> statuses;
    const auto items = visit_item_list(platform::read_whole_file(list).value()).value();
    for (const auto& item : items) {
        statuses.push_back(item.status);
    }
    return statuses;
}

// The payload must parse and hold one item map, as neither step has a fallback here.
Item item_of(const testing::Event& event) {
    return visit_item_map(parse_strict(event.payload).value()).value();
}

// Adds up how far each saved segment has moved: a segment with start 0 and pos 100000 counts
// 100000 bytes. The subtraction is unsigned, so it relies on pos not being below start.
std::uint64_t fetched_bytes(const engine::SavedState& state) {
    std::uint64_t fetched = 0;
    for (const auto& segment : state.segments) {
        fetched += segment.pos - segment.start;
    }
    return fetched;
}

// Every piece request from `first` on lies inside a range that `saved` left missing.
void expect_only_missing_asked(const std::vector<testing::RecordedRequest>& requests,
                               std::size_t first, const engine::SavedState& saved) {
    // `first` is the number of requests recorded before the resume, which makes it the index of
    // the first request the resume sent.
    for (std::size_t n = first; n < requests.size(); ++n) {
        const auto range = requests[n].header("range").value_or("");
        // An open-ended request names no last byte to compare with a missing range, so it is
        // passed over. A request without a range header is not: it becomes an empty string and
        // fails the parse below.
        if (range == "bytes=0-") {
            continue;
        }
        std::uint64_t from = 0;
        std::uint64_t last = 0;
        // A failed ASSERT returns from this helper only, so the calling test goes on after it.
        ASSERT_EQ(std::sscanf(range.c_str(), "bytes=%lu-%lu", &from, &last), 2) << range;
        // The last byte of an HTTP range is inclusive while a segment's end is exclusive, hence <=
        // on one side and < on the other. With pos 100000 and end 1000000, bytes=100000-999999
        // passes, while a start of 99999 or a last byte of 1000000 does not.
        EXPECT_TRUE(std::ranges::any_of(saved.segments, [&](const engine::Segment& missing) {
            return missing.pos <= from && last < missing.end;
        })) << range;
    }
}

// Directory iteration has no fixed order, so the names are sorted before they are compared.
// Comparing the whole folder also catches leftover files whose names a test did not foresee.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

// The real engine with a failed piece asked for again at once, and, when given, a shorter
// wait for a silent connection.
class QuickEngine final : public Engine {
  public:
    explicit QuickEngine(std::optional<std::chrono::seconds> stall = std::nullopt)
        : stall_(stall) {}

    // The options arrive by value, so the changes stay in this call's copy. Without a stall given
    // to the constructor, the timeout already in the options is kept.
    EngineResult http_download(engine::DownloadOptions options) const override {
        options.timings.retry_backoff = std::chrono::milliseconds(1);
        options.stall_timeout = stall_.value_or(options.stall_timeout);
        return real_->http_download(std::move(options));
    }
    // Media options pass through unchanged, so neither the quick retry nor the shorter stall
    // applies to them.
    EngineResult media_download(engine::MediaOptions options) const override {
        return real_->media_download(std::move(options));
    }

  private:
    std::shared_ptr<const Engine> real_ = real_engine();
    std::optional<std::chrono::nanoseconds> stall_;
};

// The real engine behind the manager, a home of its own and a local server.
class EndToEnd : public ::testing::Test {
  protected:
    // The members are already built when this body runs. The list is loaded before any add, so ids
    // and saves start from what the data folder holds.
    EndToEnd() {
        fs::create_directories(folder);
        load_download_list(shell.downloads(), home.data_dir());
    }

    // Takes the shell as a parameter so that a test can add through one of its own instead of the
    // fixture's. A refused add has no id, and value() does not let the test go on without one.
    std::uint64_t add_url(testing::FakeShell& to, const std::string& path,
                          std::uint64_t connections) {
        AddRequest request;
        request.url = server.url(path);
        request.dir = folder;
        request.source = "app";
        request.connections = connections;
        return add_download(to, request).value();
    }

    // The order of these members matters: they are destroyed in reverse, so the shell waits for
    // its tasks while the server and the home folder still exist. `folder` also needs `home` to be
    // built first.
    testing::TempHome home;
    testing::TestServer server;
    testing::FakeShell shell{std::make_shared<QuickEngine>()};
    const fs::path folder = home.downloads();
};

TEST_F(EndToEnd, ThreeDownloadsWithTwoAtATime) {
    // The limit is saved before the first add, so it already holds when the third download asks
    // for a place.
    auto record = prefs(shell);
    record.max_active = 2;
    save_prefs(shell, record);

    const struct {
        const char* name;
        std::size_t size;
    } files[] = {{"a.bin", 300'000}, {"b.bin", 1'000'000}, {"c.bin", 300'000}};
    std::vector<testing::Body> bodies;
    for (std::size_t n = 0; n < std::size(files); ++n) {
        // Each body gets a different second argument, because a.bin and c.bin have the same size
        // and a mix-up between them would show only in their contents.
        bodies.push_back(testing::random_body(files[n].size, n + 1));
        testing::Route route;
        route.body = bodies.back();
        // The limited rate keeps the first two downloads running while the third is added. If
        // a.bin ended sooner, c.bin would start at once and the expected queued status would not
        // be seen.
        route.bytes_per_second = 1'000'000;
        server.route(std::string("/") + files[n].name, route);
    }

    const auto list = home.data_dir() / "downloads.json";
    // One row for each add, holding the statuses of the whole list right after it. The third item
    // is queued because both places are taken.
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
        // Ids in a fresh list count up from 1, so the file at index 0 gets id 1.
        EXPECT_EQ(add_download(shell, request).value(), n + 1);
        // The file is read as soon as the add returns, so the add must have saved the list by
        // then.
        EXPECT_EQ(saved_statuses(list), saved_after_add[n]);
    }
    shell.wait_idle();

    // In the order of the events, never more than two run, and the third starts only
    // after one of the first two has ended.
    std::map<std::uint64_t, Status> status_of;
    std::size_t most_running = 0;
    bool one_ended = false;
    // Replays the events while keeping the latest status of each id. With 1 and 2 downloading and
    // 3 queued the count is 2; it is taken after every event, so a short overlap of three would be
    // caught too.
    for (const auto& event : shell.events()) {
        const auto item = item_of(event);
        if (item.id == 3 && item.status == Status::downloading) {
            EXPECT_TRUE(one_ended);
        }
        // Updated after the check above, so an event can't vouch for itself. Only `done` counts as
        // an end here.
        one_ended = one_ended || item.status == Status::done;
        status_of[item.id] = item.status;
        most_running = std::max<std::size_t>(
            most_running, std::ranges::count(status_of | std::views::values, Status::downloading));
    }
    // Equality also proves that two downloads really overlapped, which an upper limit alone would
    // not show.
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
    // One notification and one end-of-batch check are expected for each of the three downloads.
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
    // With four connections more than one answer may reach the stall, and setting the promise a
    // second time would throw.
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
    // Pausing before this point could stop the download with little or nothing saved, leaving no
    // real resume to check.
    sent.get_future().wait();
    pause(shell, id);
    shell.wait_idle();

    const auto target = folder / "f.bin";
    const auto saved = engine::load_saved_state(target);
    ASSERT_TRUE(saved.has_value());
    // An upper bound, not equality: bytes the server has sent may not have been taken in when the
    // pause lands.
    EXPECT_LE(fetched_bytes(*saved), sent_before_pause);
    EXPECT_EQ(item_of(shell.events().back()).status, Status::paused);

    // The new route drops the stall but keeps the body and etag, so the file is the same one to
    // the client. The request count is taken while the shell is idle, so what follows it belongs
    // to the resume.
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
    expect_only_missing_asked(server.requests(), asked_before, *saved);
}

// Killed with SIGKILL a few seconds into its first run, a download resumes after the
// restart under the same name from its state, and leaves no other partial file.
TEST_F(EndToEnd, AKilledFirstRunResumesUnderItsNameFromItsState) {
    constexpr std::uint64_t size = 4'000'000;
    constexpr std::uint64_t sent_before_kill = 1'000'000;
    const auto body = testing::random_body(size, 5);
    server.route("/big.bin", {.body = body,
                              .etag = "\"b\"",
                              .faults = {{.kind = testing::Fault::Kind::stall_after_sent,
                                          .bytes = sent_before_kill,
                                          .stall = std::chrono::minutes(10)}}});
    const auto target = folder / "big.bin";
    auto child = platform::ChildProcess::start(
        VELMOR_DOWNLOAD_CHILD, {home.data_dir().string(), server.url("/big.bin"), folder.string()});
    ASSERT_TRUE(child.has_value());
    // The kill comes once the saved state holds everything the server sent.
    ASSERT_TRUE(testing::eventually(
        [&] {
            // The state may not exist yet on early polls, so it is tested before it is read.
            // Waiting for exactly 1000000 bytes leaves nothing more to arrive, since the server is
            // stalled by then.
            const auto saved = engine::load_saved_state(target);
            return saved && fetched_bytes(*saved) == sent_before_kill;
        },
        std::chrono::minutes(2), std::chrono::milliseconds(50)));
    child->kill();
    // Read again after the kill, because this is the state the restarted manager will find.
    const auto saved = engine::load_saved_state(target).value();

    server.route("/big.bin", {.body = body, .etag = "\"b\""});
    // A new shell stands for the restarted app: it shares no memory with the child and knows the
    // download only from the data folder.
    testing::FakeShell restarted{std::make_shared<QuickEngine>()};
    load_download_list(restarted.downloads(), home.data_dir());
    const auto loaded = list(restarted.downloads());
    ASSERT_EQ(loaded.size(), 1u);
    // The add saved the item as downloading, and the child had no chance to change that on its way
    // out. Loading turns it into paused, since no task is running it any more.
    EXPECT_EQ(loaded[0].status, Status::paused);
    EXPECT_EQ(loaded[0].output, target);
    const auto asked_before = server.requests().size();
    resume_all(restarted);
    restarted.wait_idle();

    const auto done = list(restarted.downloads()).at(0);
    EXPECT_EQ(done.status, Status::done);
    EXPECT_EQ(done.output, target);
    EXPECT_EQ(platform::read_whole_file(target).value(), *body);
    // Rules out a second copy under another name as well as a leftover partial or state file.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"big.bin"});
    expect_only_missing_asked(server.requests(), asked_before, saved);
}

// A connection that fails for good makes the download an error with the engine's text; what
// it fetched stays with its state, and "resume all" continues it once the server is well.
TEST_F(EndToEnd, AConnectionThatFailsForGoodIsAnErrorThatResumeAllContinues) {
    using Kind = testing::Fault::Kind;
    constexpr std::uint64_t cut_at = 100'000;
    const struct {
        const char* name;
        testing::Fault fault;
        // The start of the expected cause only. The second case ends at an open bracket because
        // the server's address follows it.
        std::string cause;
    } cases[] = {
        {"a link that expires",
         {.kind = Kind::status, .status = 403, .from_request = 2},
         "ردّ الخادم بـ 403 Forbidden بدل 206 لطلب جزء"},
        {"a body shorter than announced",
         {.kind = Kind::cut, .bytes = 0, .from_request = 2},
         "request or response body error for url ("},
        {"200 to a resumed range",
         {.kind = Kind::ignore_range, .from_request = 2},
         "ردّ الخادم بـ 200 OK بدل 206 لطلب جزء"},
    };
    const auto body = testing::random_body(1'000'000, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer difference is the index of the case, giving /0.bin, /1.bin and /2.bin, so
        // each case has its own file and item.
        const std::string path = fmt::format("/{}.bin", &c - cases);
        // The first answer ends early, and every piece asked for after it meets the fault.
        server.route(path,
                     {.body = body,
                      .etag = "\"e\"",
                      .faults = {{.kind = Kind::cut, .bytes = cut_at, .to_request = 1}, c.fault}});
        // With one connection the file is fetched as a single run from byte 0, so the cut leaves
        // exactly 100000 bytes and the failed piece starts at 100000, as the error text says.
        const auto id = add_url(shell, path, 1);
        shell.wait_idle();

        const auto failed = item_of(shell.events().back());
        EXPECT_EQ(failed.status, Status::error);
        EXPECT_TRUE(failed.error.value_or("").starts_with(
            "توقف التحميل وحُفظت حالته، أعد الأمر نفسه للاستئناف: "
            "فشل الجزء الذي يبدأ عند 100000: " +
            c.cause))
            << failed.error.value_or("");
        const auto target = folder / path.substr(1);
        ASSERT_EQ(failed.output, target);
        const auto saved = engine::load_saved_state(target);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(fetched_bytes(*saved), cut_at);

        server.route(path, {.body = body, .etag = "\"e\""});
        const auto asked_before = server.requests().size();
        // Items of earlier cases are already done, so this one is the only download left to
        // continue, and the last event is about it.
        resume_all(shell);
        shell.wait_idle();
        const auto resumed = item_of(shell.events().back());
        EXPECT_EQ(resumed.id, id);
        EXPECT_EQ(resumed.status, Status::done);
        EXPECT_EQ(resumed.output, target);
        EXPECT_EQ(platform::read_whole_file(target).value(), *body);
        expect_only_missing_asked(server.requests(), asked_before, *saved);
    }
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"0.bin", "1.bin", "2.bin"}));
}

// A stream that stalls can not be continued: it leaves no partial file, so starting it
// again saves under the name it had.
TEST_F(EndToEnd, AStalledStreamLeavesNothingAndItsRetryKeepsTheName) {
    // Two seconds of silence end the transfer, far sooner than the ten minutes the server would
    // stay quiet.
    testing::FakeShell quick{std::make_shared<QuickEngine>(std::chrono::seconds(2))};
    load_download_list(quick.downloads(), home.data_dir());
    const auto body = testing::random_body(300'000, 4);
    // With ranges turned off on the server, a broken transfer can't be picked up from the middle.
    testing::Route route{.body = body, .ranges = false, .accept_ranges = false};
    route.faults = {{.kind = testing::Fault::Kind::stall_in_body,
                     .bytes = 100'000,
                     .stall = std::chrono::minutes(10)}};
    server.route("/m.bin", route);
    const auto id = add_url(quick, "/m.bin", 4);
    quick.wait_idle();

    const auto failed = item_of(quick.events().back());
    EXPECT_EQ(failed.status, Status::error);
    EXPECT_EQ(failed.error, "توقف الاتصال دون بيانات");
    // The 100000 bytes that arrived must be gone too, or the retry could find its name taken.
    EXPECT_TRUE(names_in(folder).empty());

    // Ranges stay off for the retry, so it has to fetch the whole body again from the start.
    server.route("/m.bin", {.body = body, .ranges = false, .accept_ranges = false});
    // Resume is accepted for an item in error, not just for a paused one.
    ASSERT_TRUE(resume(quick, id));
    quick.wait_idle();
    const auto done = item_of(quick.events().back());
    EXPECT_EQ(done.status, Status::done);
    EXPECT_EQ(done.output, folder / "m.bin");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"m.bin"});
}

} // namespace
} // namespace velmor::manager
