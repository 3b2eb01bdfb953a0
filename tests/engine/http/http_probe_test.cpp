/*
 * Runs whole downloads against a test server and checks what follows from the first request, the
 * probe: fetching by ranges or as one stream, the known size, the file name, or an error. A test
 * registers routes, passes options from options_for to http_download, then compares the result
 * with the files in the folder and the requests the server counted. Cases of one test share the
 * folder, so earlier files matter to later cases.
 */
#include "engine/shared/companion_files.hpp"
#include "engine/shared/resume_state.hpp"
#include "tests/engine/http/download_fixture.hpp"
#include "tests/support/test_body.hpp"

#include <fmt/format.h>

namespace velmor::engine {
namespace {

using testing::make_body;
using testing::random_body;

class ProbeTest : public DownloadTest {};

TEST_F(ProbeTest, TheProbeAnswerChoosesSegmentedOrSingleStream) {
    struct Case {
        const char* name;
        Route route;
        bool ranged;
        // An unknown size (nullopt) differs from a known size of 0: the first comes from a missing
        // or starred total, the second from an empty body.
        std::optional<std::uint64_t> size;
    };
    const auto body = random_body(1000);
    const auto no_ranges = [&](testing::Headers headers, bool content_length = true) {
        return Route{.body = body,
                     .ranges = false,
                     .accept_ranges = false,
                     .content_length = content_length,
                     .headers = std::move(headers)};
    };
    // A 200 counts as ranged here only with both a length and an Accept-Ranges value of bytes;
    // Bytes passes too, but a list containing it does not. A 206 whose Content-Range ends in a
    // star gives no total to split, so it becomes a single stream.
    const std::vector<Case> cases = {
        {"206 with a total", Route{.body = body}, true, 1000},
        {"206 without a total",
         Route{.status = 206,
               .body = body,
               .ranges = false,
               .accept_ranges = false,
               .headers = {{"Content-Range", "bytes 0-999/*"}}},
         false, std::nullopt},
        {"200 announcing Bytes", no_ranges({{"Accept-Ranges", "Bytes"}}), true, 1000},
        {"200 announcing none", no_ranges({{"Accept-Ranges", "none"}}), false, 1000},
        {"200 announcing a list", no_ranges({{"Accept-Ranges", "bytes, none"}}), false, 1000},
        {"200 without Accept-Ranges", no_ranges({}), false, 1000},
        {"200 without a length", no_ranges({{"Accept-Ranges", "bytes"}}, false), false,
         std::nullopt},
        {"a ranged total of 0",
         Route{.body = make_body(""), .ranges = false, .accept_ranges = true}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/file.bin", c.route);
        auto options = options_for("/file.bin");
        options.target = folder / c.name;
        const auto result = expect_success(http_download(options));
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(result.ranged, c.ranged);
        EXPECT_EQ(result.size, c.size);
        EXPECT_EQ(result.path, folder / c.name);
        EXPECT_EQ(read_file(folder / c.name), *c.route.body);
    }
}

TEST_F(ProbeTest, StatusErrorsAreTheClientsTexts) {
    server.route("/gone", Route{.status = 503, .body = make_body("busy")});
    server.route("/empty", Route{.body = make_body("")});
    // The {} takes the requested address. The probe asks for bytes=0-, which an empty body cannot
    // satisfy, hence 416 for /empty; the empty body in the previous test succeeds because its
    // route ignores ranges.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/missing", "HTTP status client error (404 Not Found) for url ({})"},
        {"/gone", "HTTP status server error (503 Service Unavailable) for url ({})"},
        {"/empty", "HTTP status client error (416 Range Not Satisfiable) for url ({})"},
    };
    for (const auto& [path, text] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(expect_failure(http_download(options_for(path))),
                  fmt::format(fmt::runtime(text), server.url(path)));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(ProbeTest, FailuresBeforeAnyAnswer) {
    auto options = options_for("/x");
    options.headers = {{"Bad Name", "v"}};
    EXPECT_EQ(expect_failure(http_download(options)), "invalid HTTP header name");
    // The space makes the header name invalid before anything is sent. This count must be checked
    // before the redirect below adds a request.
    EXPECT_EQ(server.request_count(), 0u);

    // Only http and https, for the address and for every redirect.
    server.route("/to-file", Route{.status = 302, .location = "file:///etc/hostname"});
    for (const std::string& url : {std::string("file:///etc/hostname"), server.url("/to-file")}) {
        SCOPED_TRACE(url);
        options = options_for("/x");
        options.url = url;
        EXPECT_TRUE(expect_failure(http_download(options)).starts_with("الاتصال بالخادم: "));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    const std::string closed = "http://127.0.0.1:1/file.bin";
    options = options_for("/x");
    options.url = closed;
    EXPECT_TRUE(
        expect_failure(http_download(options))
            .starts_with("الاتصال بالخادم: error sending request for url (" + closed + ")"));
}

TEST_F(ProbeTest, TheNameComesFromTheHeaderOrTheFinalAddress) {
    const auto body = make_body("content");
    server.route("/a/", Route{.body = body});
    server.route("/cd",
                 Route{.body = body, .content_disposition = "attachment; filename=\"r:1.txt\""});
    server.route("/files/real%20name.bin", Route{.body = body});
    server.route("/start", Route{.status = 302, .location = "/files/real%20name.bin"});
    server.route("/files/pasted%20link.bin", Route{.body = body});
    // An address ending in a slash has no last segment, so download.bin is used. The colon in the
    // header's name becomes an underscore, and %20 in the final address becomes a space. The names
    // differ, so no case meets an existing file.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/", "download.bin"},
        {"/cd", "r_1.txt"},
        {"/start", "real name.bin"},
        // As pasted: sent with the space encoded and the backslash read as a slash.
        {"\\files\\pasted link.bin", "pasted link.bin"},
    };
    for (const auto& [path, name] : cases) {
        SCOPED_TRACE(path);
        const auto result = expect_success(http_download(options_for(path)));
        EXPECT_EQ(result.path, folder / name);
        EXPECT_EQ(read_file(folder / name), "content");
    }
}

TEST_F(ProbeTest, EveryRequestGoesToTheGivenAddressAcrossRedirects) {
    // The body is paced so that other connections can start before one request has delivered it
    // all.
    server.route("/files/data.bin",
                 Route{.body = random_body(1 << 20), .bytes_per_second = 4 << 20});
    server.route("/start", Route{.status = 302, .location = "/files/data.bin"});
    auto options = options_for("/start");
    options.connections = 4;
    const auto result = expect_success(http_download(options));
    EXPECT_EQ(result.path, folder / "data.bin");
    EXPECT_GT(server.request_count("/start"), 1u);
    // Equal counts mean each request went through the redirect again: 4 requests to /start give 4
    // to the file and 8 in all. A client reusing the final address would raise the file's count
    // above that of /start.
    EXPECT_EQ(server.request_count("/start"), server.request_count("/files/data.bin"));
    EXPECT_EQ(server.request_count(), 2 * server.request_count("/start"));
}

TEST_F(ProbeTest, MoreThanTenRedirectsFail) {
    // Registers /r0 to /r10, each pointing to the next, so reaching /r11 would take eleven
    // redirects, one too many.
    for (int hop = 0; hop < 11; ++hop) {
        server.route(fmt::format("/r{}", hop),
                     Route{.status = 302, .location = fmt::format("/r{}", hop + 1)});
    }
    server.route("/r11", Route{.body = make_body("never")});
    EXPECT_TRUE(expect_failure(http_download(options_for("/r0")))
                    .starts_with("الاتصال بالخادم: error following redirect for url ("));
    EXPECT_EQ(server.request_count("/r11"), 0u);
}

TEST_F(ProbeTest, AnExistingFileIsRefusedReplacedOrAvoided) {
    server.route("/file.bin", Route{.body = make_body("new")});
    const auto existing = folder / "file.bin";
    ASSERT_TRUE(platform::write_file_atomically(existing, "old"));

    EXPECT_EQ(expect_failure(http_download(options_for("/file.bin"))),
              "الملف موجود مسبقًا: " + existing.string() + " (استعمل --overwrite للاستبدال)");
    EXPECT_EQ(read_file(existing), "old");

    auto picking = options_for("/file.bin");
    picking.pick_name = true;
    EXPECT_EQ(expect_success(http_download(picking)).path, folder / "file (1).bin");
    EXPECT_EQ(read_file(existing), "old");

    // A readable state beside it means a download to continue or restart, not a conflict.
    SavedState stale;
    stale.url = server.url("/file.bin");
    // The served body has 3 bytes, so a saved total of 99 does not fit it and the download starts
    // over. Overwrite is not set below: the state alone lets the old file be replaced.
    stale.total = 99;
    stale.segments = {Segment{.start = 0, .pos = 0, .end = 99}};
    ASSERT_TRUE(save_saved_state(existing, stale));
    EXPECT_EQ(expect_success(http_download(options_for("/file.bin"))).path, existing);
    EXPECT_EQ(read_file(existing), "new");
    EXPECT_FALSE(platform::path_exists(state_path(existing)));
    // Puts back an old file with no state beside it, so that only overwrite can explain the next
    // success.
    ASSERT_TRUE(platform::write_file_atomically(existing, "old"));

    auto overwriting = options_for("/file.bin");
    overwriting.overwrite = true;
    EXPECT_EQ(expect_success(http_download(overwriting)).path, existing);
    EXPECT_EQ(read_file(existing), "new");
}

// A 206 probe answer that does not start at byte 0 is not written at offset 0: the first
// worker asks for its piece itself.
TEST_F(ProbeTest, AProbeAnswerStartingElsewhereIsNotWritten) {
    const auto body = random_body(200'000);
    server.route("/file.bin",
                 Route{.body = body,
                       .faults = {Fault{
                           .kind = Fault::Kind::wrong_range_start, .bytes = 5, .to_request = 1}}});
    const auto result = expect_success(http_download(options_for("/file.bin")));
    EXPECT_TRUE(result.ranged);
    expect_file(result.path, *body);
    // Range ends are inclusive, so 200000 bytes end at 199999. piece_ranges leaves out the probe's
    // bytes=0-, so this one entry is the worker's own request for the whole piece.
    EXPECT_EQ(piece_ranges(), std::vector<std::string>{"bytes=0-199999"});
}

} // namespace
} // namespace velmor::engine
