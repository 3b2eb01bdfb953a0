/*
 * Runs whole downloads against the test server and checks them by their result, the requests the
 * server saw and the files left in the folder. A route's faults decide what goes wrong and at
 * which request. Where a test needs a half-done file, hold_after keeps the bytes past a mark at
 * the server and a progress callback sets the stop flag there. Where it needs ranged requests,
 * cut_probe ends the first answer early so that the rest must be asked for piece by piece. Copies
 * of a stop flag act as one, so callbacks hold their own copy, and a run that follows a stop needs
 * a new flag. Tests that loop over cases at one target path remove the files they leave before the
 * next case.
 */
#include "engine/shared/companion_files.hpp"
#include "engine/shared/resume_state.hpp"
#include "tests/engine/http/download_fixture.hpp"
#include "tests/support/test_body.hpp"

#include <algorithm>
#include <atomic>
#include <fmt/format.h>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace velmor::engine {
namespace {

using testing::random_body;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

// Adds up how far each segment has come from its start, which is what the state claims to be on
// the disk. A segment with start 0, pos 100,000 and end 1,048,576 counts as 100,000. The
// subtraction is unsigned, so it relies on pos never being below start.
std::uint64_t done_in(const SavedState& state) {
    std::uint64_t done = 0;
    for (const Segment& segment : state.segments) {
        done += segment.pos - segment.start;
    }
    return done;
}

// The server sends `mark` bytes of the route's answers in all and holds back the rest, so
// that a download stopped at the mark never finishes first, however slowly it is watched.
Fault hold_after(std::uint64_t mark) {
    return Fault{.kind = Fault::Kind::stall_after_sent, .bytes = mark, .stall = 10min};
}

// Gives the tests one target path and a way to end a run at a known byte count.
class SegmentedTest : public DownloadTest {
  protected:
    // Runs a download that sets its stop flag once `stop_at` bytes are on the disk; its
    // route must hold back what lies past them (`hold_after`).
    std::expected<TransferResult, EngineError> download_until(DownloadOptions options,
                                                              std::uint64_t stop_at) {
        // The held connection brings nothing while the stop is awaited. Under the fixture's 2 s
        // limit it could count as stalled, and a retry would mix with the stop under test.
        options.stall_timeout = 10min;
        // This replaces a callback the caller had set, in this function's copy of the options
        // only. The flag is shared, though: after the run the caller's own options.stop is set
        // too.
        options.on_progress = [stop = options.stop, stop_at](const EngineProgress& report) {
            // Reports come at intervals and may pass over the exact value, hence a comparison with
            // "at least".
            if (report.done >= stop_at) {
                stop.set();
            }
        };
        return http_download(std::move(options));
    }

    // options_for gives only the folder as the target, and the file takes its name from the end of
    // the URL. This path therefore fits only runs that fetch /file.bin and leave the target as it
    // was.
    std::filesystem::path target() const { return folder / "file.bin"; }
};

// The probe's answer carries the body itself, so a lone connection reads the whole file from it
// and never needs a ranged request.
TEST_F(SegmentedTest, OneConnectionCostsOneRequest) {
    const auto body = random_body(3 * MiB);
    server.route("/file.bin", Route{.body = body});
    const auto result = expect_success(http_download(options_for("/file.bin")));
    EXPECT_TRUE(result.completed);
    EXPECT_FALSE(result.resumed);
    EXPECT_EQ(result.pieces, 1u);
    EXPECT_EQ(result.bytes, 3 * MiB);
    EXPECT_EQ(server.request_count(), 1u);
    expect_file(target(), *body);
    EXPECT_FALSE(platform::path_exists(part_path(target())));
    EXPECT_FALSE(platform::path_exists(state_path(target())));
}

TEST_F(SegmentedTest, ConnectionsShareTheFileInPieces) {
    for (const std::uint64_t connections : {4u, 8u}) {
        SCOPED_TRACE(connections);
        const auto body = random_body(2 * MiB, connections);
        // Slow enough that every connection is open before the first has sent its piece.
        server.route("/file.bin", Route{.body = body, .bytes_per_second = MiB});
        auto options = options_for("/file.bin");
        options.connections = connections;
        // Each round writes to a name of its own, so the second finds neither the file nor the
        // state of the first.
        options.target = folder / fmt::format("{}.bin", connections);
        ReportLog log;
        options.on_progress = log.callback();

        const auto result = expect_success(http_download(options));
        EXPECT_TRUE(result.completed);
        // Only the lower bound is fixed, since a file may end up in more pieces than it has
        // connections. The last report must then list exactly as many segments as the result
        // counts.
        EXPECT_GE(result.pieces, connections);
        EXPECT_EQ(result.bytes, 2 * MiB);
        expect_file(*options.target, *body);

        const auto reports = log.reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.front().speed, 0.0);
        // The closing report describes a finished transfer: all bytes done, no connection active
        // and the speed back at 0, not at its last measured value.
        const EngineProgress& last = reports.back();
        EXPECT_EQ(last.done, 2 * MiB);
        EXPECT_EQ(last.speed, 0.0);
        EXPECT_EQ(last.active, 0u);
        EXPECT_EQ(last.total, 2 * MiB);
        EXPECT_TRUE(last.ranges);
        EXPECT_EQ(last.segments.size(), result.pieces);
        EXPECT_EQ(last.output, options.target);
    }
}

// A stored count is not checked against a range; the engine still opens at most 32. Piece
// requests wait at the server until a report has shown 32 pieces under way, so all the
// connections are open together however the threads are scheduled.
TEST_F(SegmentedTest, AnyConnectionCountOpensAtMostThirtyTwo) {
    const auto body = random_body(8 * MiB);
    std::promise<void> all_open;
    // A shared future, because many requests wait on it at the same time and a plain one allows a
    // single owner.
    const auto opened = all_open.get_future().share();
    std::once_flag open_once;
    auto options = options_for("/file.bin");
    // The largest value the type holds, so a sum or product formed with the count before it is
    // capped would overflow and show.
    options.connections = std::numeric_limits<std::uint64_t>::max();
    // Longer than the one minute a request may be held below, so the wait for an answer's head is
    // not taken for a stall.
    options.stall_timeout = 10min;
    // A plain integer is enough as long as reports arrive one at a time and none comes after
    // http_download has returned, which is when it is read.
    std::uint64_t most_active = 0;
    options.on_progress = [&](const EngineProgress& report) {
        most_active = std::max(most_active, report.active);
        if (report.active >= max_connections) {
            // More than one report can show the full count, and setting a promise a second time
            // throws.
            std::call_once(open_once, [&] { all_open.set_value(); });
        }
    };
    server.route("/file.bin", Route{.body = body, .on_request = [opened](std::uint64_t request) {
                                        // Request 1 is the probe. Holding it back would block
                                        // everything, since no piece is asked for before its
                                        // answer has come.
                                        if (request > 1) {
                                            // The wait has an end, so if the connections never all
                                            // open, the test fails at its last check and does not
                                            // hang.
                                            opened.wait_for(1min);
                                        }
                                    }});

    const auto result = expect_success(http_download(options));
    EXPECT_TRUE(result.completed);
    expect_file(target(), *body);
    // Equality checks both sides: the cap is never passed, and it is reached.
    EXPECT_EQ(most_active, max_connections);
}

TEST_F(SegmentedTest, AStoppedDownloadResumesWithTheRemainderOnly) {
    const auto body = random_body(2 * MiB);
    server.route("/file.bin",
                 Route{.body = body, .etag = "\"v1\"", .faults = {hold_after(256 * KiB)}});
    auto options = options_for("/file.bin");
    options.connections = 2;

    // The options go in by value, so the longer stall limit and the stopping callback stay out of
    // the second run. Only the set flag carries over.
    const auto stopped = expect_success(download_until(options, 256 * KiB));
    EXPECT_FALSE(stopped.completed);
    // The partial file has its full length from the beginning, so its size says nothing about
    // progress. Only the saved state does.
    EXPECT_EQ(platform::file_length(part_path(target())), 2 * MiB);
    const auto saved = load_saved_state(target());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->etag, "\"v1\"");
    const std::uint64_t saved_done = done_in(*saved);
    // Exact from both sides: the server sends no byte past the mark, and the stop is not set
    // before the mark is reached.
    EXPECT_EQ(saved_done, 256 * KiB);

    server.update("/file.bin", [](Route& route) { route.faults.clear(); });
    ReportLog log;
    options.on_progress = log.callback();
    // The old flag is still set and would end the second run before it fetched anything.
    options.stop = StopFlag();
    const auto resumed = expect_success(http_download(options));
    EXPECT_TRUE(resumed.completed);
    EXPECT_TRUE(resumed.resumed);
    // Only the missing part counts as transferred: 2,097,152 - 262,144 = 1,835,008 bytes.
    EXPECT_EQ(resumed.bytes, 2 * MiB - saved_done);
    // Progress goes on from the saved bytes and does not start again at 0.
    EXPECT_GE(log.reports().front().done, saved_done);
    expect_file(target(), *body);
    EXPECT_FALSE(platform::path_exists(state_path(target())));
}

// While a slow download runs, progress moves in small steps and every saved state claims
// only bytes that are already in the partial file. The server holds back what lies past
// 128 KiB until the download has reported bytes on the disk, so that report comes below
// 256 KiB however late the reporter runs; the download stops there and a second run
// finishes it.
TEST_F(SegmentedTest, WhileRunningTheStateFollowsTheData) {
    const auto body = random_body(MiB);
    server.route("/file.bin",
                 Route{.body = body, .bytes_per_second = MiB, .faults = {hold_after(128 * KiB)}});
    auto options = options_for("/file.bin");
    options.connections = 2;
    options.stall_timeout = 10min;
    ReportLog log;
    options.on_progress = [record = log.callback(),
                           stop = options.stop](const EngineProgress& report) {
        record(report);
        if (report.done > 0) {
            // The first report with bytes on the disk ends the run, so the checks in the loop
            // below see the early states of a download, where data and state are most likely to be
            // apart.
            stop.set();
        }
    };

    int states_checked = 0;
    // Starts the download on a second thread and, until it returns, compares every state it can
    // load with the partial file. A failed assertion leaves only this lambda, and the thread's
    // destructor then still waits for the download to end.
    const auto run_checking_states = [&](const DownloadOptions& run) {
        // Declared before the thread, so it is destroyed after the join and the thread never
        // writes to a dead flag.
        std::atomic<bool> running{true};
        std::jthread download([&] {
            expect_success(http_download(run));
            running = false;
        });
        while (running) {
            // The state is loaded before the data is read. The other way round, a state saved in
            // between could claim bytes that the earlier read had not seen, and a correct download
            // would fail.
            const auto saved = load_saved_state(target());
            auto part = platform::File::open(part_path(target()), platform::OpenMode::read);
            // Either file can be absent, before the download has created it or after the finished
            // download has put it away. That is no error, just nothing to compare.
            if (!saved || !part) {
                continue;
            }
            for (const Segment& segment : saved->segments) {
                // Reads only what the state claims, from start up to pos. What lies beyond pos is
                // not judged, as data may run ahead of the state.
                const auto data = part->read_at(segment.start, segment.pos - segment.start);
                ASSERT_TRUE(data.has_value());
                ASSERT_TRUE(*data == std::string_view(*body).substr(segment.start, data->size()));
            }
            ++states_checked;
            std::this_thread::sleep_for(5ms);
        }
    };

    run_checking_states(options);
    const auto reports = log.reports();
    EXPECT_TRUE(std::ranges::any_of(reports, [](const EngineProgress& report) {
        return report.done > 0 && report.done < 256 * KiB;
    })) << "gathered bytes wait at most the write delay";

    server.update("/file.bin", [](Route& route) { route.faults.clear(); });
    options.stop = StopFlag();
    options.on_progress = nullptr;
    run_checking_states(options);
    // The count covers both runs. Without it the test would also pass if the loop never found a
    // state to compare.
    EXPECT_GT(states_checked, 0);
    expect_file(target(), *body);
}

// A state that would say nothing new is not written again: once the data stalls, the state
// removed behind the download's back stays away until the stop saves it.
TEST_F(SegmentedTest, AStalledDownloadSavesNoStateUntilItStops) {
    server.route("/file.bin", Route{.body = random_body(MiB), .faults = {hold_after(128 * KiB)}});
    auto options = options_for("/file.bin");
    options.stall_timeout = 10min;
    // At the fixture's 20 ms between reports, twelve of them give the engine about 240 ms in which
    // it could wrongly write the state again.
    constexpr int later_reports = 12;
    // Empty until the state has been removed, after which it holds the number of that report. It
    // so marks the phase as well as the place to count from.
    std::optional<int> removed_at;
    int reports = 0;
    bool came_back = false;
    options.on_progress = [&, stop = options.stop](const EngineProgress& report) {
        // The progress task saves before it reports, so the state read here is settled.
        ++reports;
        const auto saved = load_saved_state(target());
        // The report and the saved state must both stand at 128 KiB. If the file were removed
        // while the state lagged behind, the next save would be a rightful one and would look like
        // a failure.
        if (!removed_at && report.done == 128 * KiB && saved && done_in(*saved) == 128 * KiB) {
            std::filesystem::remove(state_path(target()));
            removed_at = reports;
        } else if (removed_at) {
            // Once true it stays true, so a file that appears and vanishes between later reports
            // is remembered if one report saw it.
            came_back = came_back || platform::path_exists(state_path(target()));
            if (reports - *removed_at >= later_reports) {
                stop.set();
            }
        }
    };
    const auto stopped = expect_success(http_download(options));
    EXPECT_FALSE(stopped.completed);
    EXPECT_FALSE(came_back);
    // The stop must write the state again although its content is the same as before, or the 128
    // KiB on the disk could not be resumed.
    const auto saved = load_saved_state(target());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(done_in(*saved), 128 * KiB);
}

TEST_F(SegmentedTest, AResumeIsRefusedWhenTheFileChanged) {
    struct Case {
        const char* name;
        Route before;
        std::function<void(Route&)> change;
    };
    const auto body = random_body(MiB);
    const auto longer = random_body(MiB + 1, 7);
    // Builds a route that stops at 128 KiB with the given validators. An empty optional leaves its
    // header out, so a case can show which sign of change is enough alone.
    const auto held = [&](std::optional<std::string> etag, std::optional<std::string> modified) {
        return Route{.body = body,
                     .etag = std::move(etag),
                     .last_modified = std::move(modified),
                     .faults = {hold_after(128 * KiB)}};
    };
    // The first case changes the ETag and keeps the date, so the date must not outweigh it. The
    // third has no validators and grows by one byte. The fourth leaves the server alone and
    // shortens the partial file by one byte, so the state no longer fits the disk.
    const std::vector<Case> cases = {
        {"a new ETag", held("\"a\"", "Mon, 01 Jan 2024 00:00:00 GMT"),
         [](Route& r) { r.etag = "\"b\""; }},
        {"a new Last-Modified", held(std::nullopt, "Mon, 01 Jan 2024 00:00:00 GMT"),
         [](Route& r) { r.last_modified = "Tue, 02 Jan 2024 00:00:00 GMT"; }},
        {"a new size", held(std::nullopt, std::nullopt), [&](Route& r) { r.body = longer; }},
        {"a short partial file", held(std::nullopt, std::nullopt),
         [&](Route&) {
             auto part = platform::File::open(part_path(target()), platform::OpenMode::read_write);
             ASSERT_TRUE(part && part->set_length(MiB - 1));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/file.bin", c.before);
        const auto stopped = expect_success(download_until(options_for("/file.bin"), 128 * KiB));
        ASSERT_FALSE(stopped.completed);
        ASSERT_TRUE(load_saved_state(target()).has_value());

        Route after = c.before;
        // Must run between the two downloads: the last case edits the partial file that the
        // stopped run has just left.
        c.change(after);
        after.faults.clear();
        server.route("/file.bin", after);
        // options_for builds new options with an unset flag, so the stop of the first run does not
        // reach this one.
        const auto fresh = expect_success(http_download(options_for("/file.bin")));
        EXPECT_TRUE(fresh.completed);
        EXPECT_FALSE(fresh.resumed);
        // The full size means that none of the 128 KiB already fetched was reused.
        EXPECT_EQ(fresh.bytes, after.body->size());
        expect_file(target(), *after.body);
        std::filesystem::remove(target());
    }
}

TEST_F(SegmentedTest, AStopBeforeTheCallStillProbesAndSavesAFreshState) {
    server.route("/file.bin", Route{.body = random_body(MiB)});
    auto options = options_for("/file.bin");
    options.connections = 4;
    options.stop.set();
    const auto result = expect_success(http_download(options));
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.bytes, 0u);
    // The one request is the probe. It is still needed, as the file's length comes from its
    // answer.
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(platform::file_length(part_path(target())), MiB);
    const auto saved = load_saved_state(target());
    ASSERT_TRUE(saved.has_value());
    // Four connections were asked for, yet the state holds a single untouched segment: nothing has
    // been divided before the stop takes hold.
    EXPECT_EQ(saved->segments, (std::vector<Segment>{{.start = 0, .pos = 0, .end = MiB}}));
}

// The probe's body is cut after 100,000 bytes, so the rest needs ranged requests.
constexpr std::uint64_t cut_at = 100'000;

// The cut is bound to request 1, so the faults passed in should begin at request 2 to leave the
// probe alone. With a body of 1,048,576 bytes, 948,576 are left to fetch from offset 100,000.
Route cut_probe(std::vector<Fault> piece_faults) {
    piece_faults.push_back(Fault{.kind = Fault::Kind::cut, .bytes = cut_at, .to_request = 1});
    return Route{.body = random_body(MiB), .faults = std::move(piece_faults)};
}

// The file is replaced on the server after the probe: every later piece answer belongs to
// another version. The download must end as an error that names the change, keep nothing a
// resume could build on, and leave the download's own stop flag alone.
TEST_F(SegmentedTest, APieceOfAnotherVersionEndsTheDownloadAndKeepsNothing) {
    struct Case {
        const char* name;
        Route first;
        Fault replaced;
        std::string change;
    };
    const auto body = random_body(MiB);
    const auto other = random_body(MiB, 9);
    // Ten bytes longer, which gives the 1048586 against 1048576 in the expected message.
    const auto longer = random_body(MiB + 10, 9);
    const std::string monday = "Mon, 01 Jan 2024 00:00:00 GMT";
    const std::string tuesday = "Tue, 02 Jan 2024 00:00:00 GMT";
    const std::vector<Case> cases = {
        {"a new ETag", Route{.body = body, .etag = "\"v1\"", .last_modified = monday},
         Fault{.kind = Fault::Kind::replace_file, .etag = "\"v2\"", .body = other},
         "ETag صار \"v2\" وكان \"v1\""},
        {"a new Last-Modified", Route{.body = body, .last_modified = monday},
         Fault{.kind = Fault::Kind::replace_file, .last_modified = tuesday, .body = other},
         "Last-Modified صار " + tuesday + " وكان " + monday},
        {"a new length", Route{.body = body},
         Fault{.kind = Fault::Kind::replace_file, .body = longer},
         "الحجم الكامل صار 1048586 وكان 1048576"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The probe's answer ends after 100,000 bytes; the pieces after it meet the new file.
        Route route = c.first;
        route.faults = {Fault{.kind = Fault::Kind::cut, .bytes = cut_at, .to_request = 1},
                        c.replaced};
        // Reaches the replacing fault by its place at the end of the list, so it must stay last.
        // Set on the cut, it would take the cut away from the probe.
        route.faults.back().from_request = 2;
        server.route("/file.bin", route);
        auto options = options_for("/file.bin");
        options.connections = 4;
        options.max_retries = 3;
        ReportLog log;
        options.on_progress = log.callback();
        // The server's list of requests keeps growing from case to case, so each case counts from
        // where it began.
        const auto ranged_before = piece_ranges().size();

        EXPECT_EQ(expect_failure(http_download(options)),
                  "تغيّر الملف على الخادم أثناء التحميل، فحُذف ما حُمّل منه: " + c.change);
        EXPECT_FALSE(options.stop.is_set());
        // Each of the 4 connections may already have a request on its way when the change is
        // noticed, but none may repeat it. With 3 retries allowed, repeating would give up to 16.
        EXPECT_LE(piece_ranges().size() - ranged_before, options.connections)
            << "another version is not asked for again";
        EXPECT_FALSE(platform::path_exists(target()));
        EXPECT_FALSE(platform::path_exists(part_path(target())));
        EXPECT_FALSE(platform::path_exists(state_path(target())));
        for (const auto& report : log.reports()) {
            // The probe's 100,000 bytes may be reported, but bytes of the other version must never
            // fill the count up to a whole file.
            EXPECT_LT(report.done, MiB);
        }

        // The next start begins afresh and gets the new file whole.
        Route now = c.first;
        now.body = c.replaced.body;
        // In a fault an empty ETag means that it is not replaced, while the date is an optional.
        // Whatever the fault leaves out keeps its first value, as the date does in the first case.
        if (!c.replaced.etag.empty()) {
            now.etag = c.replaced.etag;
        }
        if (c.replaced.last_modified) {
            now.last_modified = c.replaced.last_modified;
        }
        server.route("/file.bin", now);
        const auto fresh = expect_success(http_download(options_for("/file.bin")));
        EXPECT_TRUE(fresh.completed);
        EXPECT_FALSE(fresh.resumed);
        expect_file(target(), *now.body);
        std::filesystem::remove(target());
    }
}

// The failure is the download's own, not a stop that someone asked for: the caller's stop
// flag stays unset.
TEST_F(SegmentedTest, APieceThatKeepsFailingFailsTheDownloadAndKeepsItsState) {
    struct Case {
        const char* name;
        Fault fault;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"200 to a range", Fault{.kind = Fault::Kind::ignore_range, .from_request = 2},
         "ردّ الخادم بـ 200 OK بدل 206 لطلب جزء"},
        {"a wrong start",
         Fault{.kind = Fault::Kind::wrong_range_start, .bytes = 1, .from_request = 2},
         "بداية الجزء من الخادم Some(100001) لا تطابق المطلوب 100000"},
        {"a stall", Fault{.kind = Fault::Kind::stall_in_body, .stall = 5s, .from_request = 2},
         "توقف الاتصال دون بيانات"},
        {"a silent head",
         Fault{.kind = Fault::Kind::stall_before_head, .stall = 5s, .from_request = 2},
         "توقف الاتصال دون بيانات"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/file.bin", cut_probe({c.fault}));
        auto options = options_for("/file.bin");
        // Long enough that a busy machine never stalls a healthy answer.
        options.stall_timeout = 500ms;
        options.max_retries = 3;
        const auto ranged_before = piece_ranges().size();

        // The probe brought bytes 0 to 99,999, so the piece that fails begins at 100,000. The
        // message must name that place as well as the last cause.
        EXPECT_EQ(expect_failure(http_download(options)),
                  "توقف التحميل وحُفظت حالته، أعد الأمر نفسه للاستئناف: "
                  "فشل الجزء الذي يبدأ عند 100000: " +
                      c.cause);
        EXPECT_FALSE(options.stop.is_set());
        // One first try and 3 retries make 4 requests, all for the same piece, since the fixture
        // uses a single connection.
        EXPECT_EQ(piece_ranges().size() - ranged_before, options.max_retries + 1);
        const auto saved = load_saved_state(target());
        ASSERT_TRUE(saved.has_value());
        // Failed tries neither add to the saved bytes nor take from them: the state keeps what the
        // probe delivered.
        EXPECT_EQ(done_in(*saved), cut_at);
        // With these files left behind, the next case would resume at 100,000 and not begin with a
        // probe whose body counts.
        std::filesystem::remove(part_path(target()));
        std::filesystem::remove(state_path(target()));
    }
}

TEST_F(SegmentedTest, ZeroRetriesGiveUpAtTheFirstFailure) {
    server.route("/file.bin",
                 cut_probe({Fault{.kind = Fault::Kind::ignore_range, .from_request = 2}}));
    auto options = options_for("/file.bin");
    options.max_retries = 0;
    expect_failure(http_download(options));
    // The probe also carries a range but is left out of this list, so the one entry is the first
    // try for the piece.
    EXPECT_EQ(piece_ranges().size(), 1u);
}

TEST_F(SegmentedTest, CutsAndStallsAreRetriedUntilTheFileIsWhole) {
    const auto body = random_body(MiB);
    // Requests 1 to 4 are cut after some data, 5 and 6 bring none, 7 stalls in its head.
    server.route("/file.bin",
                 Route{.body = body,
                       .faults = {Fault{.kind = Fault::Kind::cut, .bytes = cut_at, .to_request = 4},
                                  Fault{.kind = Fault::Kind::stall_in_body,
                                        .stall = 5s,
                                        .from_request = 5,
                                        .to_request = 6},
                                  Fault{.kind = Fault::Kind::stall_before_head,
                                        .stall = 5s,
                                        .from_request = 7,
                                        .to_request = 7}}});
    auto options = options_for("/file.bin");
    options.stall_timeout = 500ms;
    // Seven requests fail in all, yet 3 retries are enough, because a try that brings data starts
    // the count again. After request 4 has reached 400,000, requests 5, 6 and 7 bring nothing and
    // use up all three retries, and request 8 fetches the rest.
    options.max_retries = 3;
    const auto result = expect_success(http_download(options));
    EXPECT_TRUE(result.completed);
    expect_file(target(), *body);
    EXPECT_EQ(server.request_count(), 8u);
    // Eight requests leave seven ranges, as the probe is not listed. The start moves on by 100,000
    // after each cut and stays at 400,000 while nothing arrives.
    const std::vector<std::string> expected = {"bytes=100000-1048575", "bytes=200000-1048575",
                                               "bytes=300000-1048575", "bytes=400000-1048575",
                                               "bytes=400000-1048575", "bytes=400000-1048575",
                                               "bytes=400000-1048575"};
    EXPECT_EQ(piece_ranges(), expected);
}

TEST_F(SegmentedTest, AStopEndsEveryWaitAtOnce) {
    struct Case {
        const char* name;
        Fault fault;
        std::chrono::milliseconds backoff;
    };
    const std::vector<Case> cases = {
        {"a stalled body",
         Fault{.kind = Fault::Kind::stall_in_body, .stall = 30s, .from_request = 2}, 1ms},
        {"a silent head",
         Fault{.kind = Fault::Kind::stall_before_head, .stall = 30s, .from_request = 2}, 1ms},
        {"a back-off", Fault{.kind = Fault::Kind::ignore_range, .from_request = 2}, 30s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = options_for("/file.bin");
        // Longer than the 30 s stalls, so the stall limit cannot be what ends a wait early.
        options.stall_timeout = 60s;
        options.timings.retry_backoff = c.backoff;
        // The stop comes once the first piece request is on its way, after the probe.
        Route route = cut_probe({c.fault});
        route.on_request = [stop = options.stop](std::uint64_t request) {
            // Request 1 is the probe. A stop there would end the download before it reached the
            // wait under test.
            if (request == 2) {
                stop.set();
            }
        };
        server.route("/file.bin", route);
        const auto began = std::chrono::steady_clock::now();
        const auto result = expect_success(http_download(options));
        // Well under the 30 s waits, with room for a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);
        // A stop is no error: the call returns a result that is merely not completed.
        EXPECT_FALSE(result.completed);
        std::filesystem::remove(part_path(target()));
        std::filesystem::remove(state_path(target()));
    }
}

} // namespace
} // namespace velmor::engine
