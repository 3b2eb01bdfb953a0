/*
 * Runs http_download against a local server that offers no usable ranges, so the body has to
 * arrive as one stream from byte 0. Each test installs a Route for /file.bin, builds options with
 * options_for and then checks the result together with what is left on disk. Faults on the route
 * stall or cut the body or drop range support, and a ReportLog collects progress where the reports
 * matter. A stream like this cannot be resumed, so after a stop or an error neither the target nor
 * its partial file may remain.
 */
#include "engine/shared/companion_files.hpp"
#include "engine/shared/resume_state.hpp"
#include "tests/engine/http/download_fixture.hpp"
#include "tests/support/test_body.hpp"

namespace velmor::engine {
namespace {

using testing::random_body;

// A server without ranges, sending its body at `pace` bytes per second.
Route plain_route(testing::Body body, std::uint64_t pace = 0, bool content_length = true) {
    return Route{.body = std::move(body),
                 .ranges = false,
                 .accept_ranges = false,
                 .content_length = content_length,
                 .bytes_per_second = pace};
}

class SingleStreamTest : public DownloadTest {
  protected:
    // The part and state files checked below are named from this path through part_path and
    // state_path, so it has to match the name the download gives to /file.bin.
    std::filesystem::path target() const { return folder / "file.bin"; }
};

TEST_F(SingleStreamTest, ABodyWithoutLengthIsReadToItsEnd) {
    const auto body = random_body(200'000);
    // At 1,000,000 bytes per second the 200,000 bytes take about 0.2 s, which leaves time for a
    // report with a speed above zero while the stream is still running.
    server.route("/file.bin", plain_route(body, 1'000'000, false));
    auto options = options_for("/file.bin");
    ReportLog log;
    options.on_progress = log.callback();

    const auto result = expect_success(http_download(options));
    EXPECT_TRUE(result.completed);
    EXPECT_FALSE(result.ranged);
    // With no length announced the size stays unknown even after success; the number of bytes
    // received is found in result.bytes.
    EXPECT_EQ(result.size, std::nullopt);
    EXPECT_EQ(result.bytes, 200'000u);
    EXPECT_EQ(result.pieces, 1u);
    expect_file(target(), *body);
    EXPECT_FALSE(platform::path_exists(part_path(target())));

    const auto reports = log.reports();
    // Two reports are needed so that front() and back() below are different ones: the first from
    // the running stream, the last from after its end.
    ASSERT_GE(reports.size(), 2u);
    for (const auto& report : reports) {
        EXPECT_TRUE(report.segments.empty());
        EXPECT_FALSE(report.ranges);
        EXPECT_EQ(report.total, std::nullopt);
    }
    EXPECT_EQ(reports.front().active, 1u);
    EXPECT_GT(reports.front().speed, 0.0);
    EXPECT_EQ(reports.back().done, 200'000u);
    // The closing report resets speed and active to zero, so a display does not go on showing a
    // transfer that has ended.
    EXPECT_EQ(reports.back().speed, 0.0);
    EXPECT_EQ(reports.back().active, 0u);
}

TEST_F(SingleStreamTest, AKnownTotalIsReportedAsOneSegment) {
    server.route("/file.bin", plain_route(random_body(1000)));
    auto options = options_for("/file.bin");
    ReportLog log;
    options.on_progress = log.callback();
    EXPECT_EQ(expect_success(http_download(options)).size, 1000u);
    const auto reports = log.reports();
    ASSERT_FALSE(reports.empty());
    using Triple = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
    // One entry spans 0 to 1000 with all 1000 bytes done. Without a known length there is no end
    // to give it, and the test above expects no segments at all.
    EXPECT_EQ(reports.back().segments, std::vector<Triple>{Triple(0, 1000, 1000)});
}

TEST_F(SingleStreamTest, AStopDeletesThePartialFile) {
    // The first report stops the download; the stall keeps the body from ending first.
    Route route = plain_route(random_body(1'000'000), 100'000);
    // The first 200,000 bytes take about 2 s at this pace, then the server goes silent for 10
    // minutes. The 60 s stall timeout set below is long enough that the stop, and not a stall
    // error, ends the download.
    route.faults = {Fault{.kind = Fault::Kind::stall_in_body, .bytes = 200'000, .stall = 10min}};
    server.route("/file.bin", route);
    auto options = options_for("/file.bin");
    options.stall_timeout = 60s;
    // The lambda holds a copy of the flag, so the test relies on copies of a stop flag sharing one
    // state: setting this one must be seen by the download through options.stop.
    options.on_progress = [stop = options.stop](const EngineProgress&) { stop.set(); };
    // A stop counts as a failure here because the bytes fetched so far are lost. A stopped
    // download that can resume returns success with completed set to false, as the next test
    // shows.
    EXPECT_EQ(expect_failure(http_download(options)),
              "أُوقف التحميل، وهذا الخادم لا يدعم الاستئناف");
    EXPECT_FALSE(platform::path_exists(part_path(target())));
    EXPECT_FALSE(platform::path_exists(target()));
}

// A resume whose server no longer offers ranges reads the file as one stream from its
// first byte; the state of the earlier segmented try goes, however the stream ends.
TEST_F(SingleStreamTest, AResumeWithoutRangesLeavesNoStateBehind) {
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        bool completes;
    };
    const Fault no_ranges{.kind = Fault::Kind::drop_ranges};
    const std::vector<Case> cases = {
        {"the stream completes", {no_ranges}, true},
        {"the stream breaks", {no_ranges, Fault{.kind = Fault::Kind::cut, .bytes = 1000}}, false},
    };
    const auto body = random_body(1'000'000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/file.bin", Route{.body = body});
        // Each round first needs the state of a segmented try. The flag is set before the download
        // begins, so it ends at once, yet it still saves a state to resume from.
        auto stopped = options_for("/file.bin");
        stopped.connections = 2;
        stopped.stop.set();
        ASSERT_FALSE(expect_success(http_download(stopped)).completed);
        ASSERT_TRUE(load_saved_state(target()).has_value());

        // Same address and same body, but the server now ignores ranges, so the saved state can no
        // longer be used.
        server.route("/file.bin", Route{.body = body, .faults = c.faults});
        const auto result = http_download(options_for("/file.bin"));
        EXPECT_EQ(result.has_value(), c.completes);
        // The result may be read only on success; in the cut case it holds an error.
        if (c.completes) {
            EXPECT_TRUE(result->completed);
            EXPECT_FALSE(result->ranged);
            expect_file(target(), *body);
        }
        // Checked for both outcomes: a state file left after the broken stream would make a later
        // start resume from segments that no longer exist.
        EXPECT_FALSE(platform::path_exists(state_path(target())));
        // Both names are cleared so the next case starts from an empty folder. Removing a file
        // that does not exist is not an error, which the cut case relies on.
        std::filesystem::remove(target());
        std::filesystem::remove(part_path(target()));
    }
}

// Nothing can continue a broken stream, so nothing of it stays to hold the name.
TEST_F(SingleStreamTest, FailuresLeaveNoPartialFile) {
    struct Case {
        const char* name;
        Fault fault;
        // Only the start is compared, because the message for a cut goes on with the address of
        // the test server.
        std::string error_start;
    };
    const std::vector<Case> cases = {
        {"a stall", Fault{.kind = Fault::Kind::stall_in_body, .bytes = 1000, .stall = 5s},
         "توقف الاتصال دون بيانات"},
        {"a cut", Fault{.kind = Fault::Kind::cut, .bytes = 1000},
         "request or response body error for url ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Route route = plain_route(random_body(100'000));
        route.faults = {c.fault};
        server.route("/file.bin", route);
        auto options = options_for("/file.bin");
        // Far below the 5 s stall of the first case, so the timeout fires while the server is
        // still silent and the body never gets to continue.
        options.stall_timeout = 500ms;
        EXPECT_TRUE(expect_failure(http_download(options)).starts_with(c.error_start));
        EXPECT_FALSE(platform::path_exists(part_path(target())));
        EXPECT_FALSE(platform::path_exists(target()));
    }
}

// A 206 answer is the file only when it starts at byte 0, and complete only with every
// byte up to the last one it announced.
TEST_F(SingleStreamTest, ARangedAnswerMustBeTheWholeAnnouncedRange) {
    struct Case {
        const char* name;
        std::string content_range;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a short body", "bytes 0-999/*", "انتهى الردّ عند البايت 600 والمنتظر 1000 بايت"},
        {"a long body", "bytes 0-99/*", "انتهى الردّ عند البايت 600 والمنتظر 100 بايت"},
        {"another start", "bytes 5-604/*", "بداية الجزء من الخادم Some(5) لا تطابق المطلوب 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No Content-Length is sent and the total is "*", so the announced range is the one thing
        // the body can be measured against.
        server.route("/file.bin", Route{.status = 206,
                                        .body = random_body(600),
                                        .ranges = false,
                                        .accept_ranges = false,
                                        .content_length = false,
                                        .headers = {{"Content-Range", c.content_range}}});
        EXPECT_EQ(expect_failure(http_download(options_for("/file.bin"))), c.error);
        EXPECT_FALSE(platform::path_exists(part_path(target())));
        EXPECT_FALSE(platform::path_exists(target()));
    }

    // The counterpart that must pass: 0-599 is exactly the 600 bytes sent, so the 206 answer is
    // taken as the whole file.
    server.route("/file.bin", Route{.status = 206,
                                    .body = random_body(600),
                                    .ranges = false,
                                    .accept_ranges = false,
                                    .content_length = false,
                                    .headers = {{"Content-Range", "bytes 0-599/*"}}});
    // The expected body is generated anew, which works because random_body gives the same bytes
    // for the same size.
    expect_file(expect_success(http_download(options_for("/file.bin"))).path, *random_body(600));
}

} // namespace
} // namespace velmor::engine
