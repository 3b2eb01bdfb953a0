/*
 * Drives the test server over real HTTP with libcurl and checks what the client receives against
 * what the route asked for. A table of cases covers single replies, each on a new server; the
 * later tests cover what needs several requests, threads or time, such as fault numbering, a
 * shared budget, keep-alive, pacing and stopping. Many expected bodies are slices of one fixed
 * sample. Tests that stop the server during a request first wait until it has counted that
 * request, since otherwise the client might not have connected yet.
 */
#include "tests/support/test_server.hpp"

#include <chrono>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmor::testing {
namespace {

using namespace std::chrono_literals;

// What one transfer brought: `code` tells how the transfer ended and `status` what the server
// said, so a cut body has CURLE_PARTIAL_FILE together with status 200.
struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body{};
    Headers headers{}; // names in lower case

    // Gives the first match, compared exactly, so `name` must be in lower case; none differs from
    // a header with an empty value.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (key == name) {
                return value;
            }
        }
        return std::nullopt;
    }
};

// One libcurl easy handle, so that its requests share a connection.
class Client {
  public:
    Client() : handle_(curl_easy_init()) {}
    ~Client() { curl_easy_cleanup(handle_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sets its options anew on each call, because the handle keeps them from one transfer to the
    // next; a DELETE would otherwise carry over to a later GET.
    Reply get(const std::string& url, const std::vector<std::string>& headers = {},
              const std::string& method = "GET", bool follow = false) {
        Reply reply;
        curl_slist* list = nullptr;
        for (const auto& header : headers) {
            list = curl_slist_append(list, header.c_str());
        }
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, list);
        // A null drops the custom method and leaves libcurl's own GET.
        curl_easy_setopt(handle_, CURLOPT_CUSTOMREQUEST,
                         method == "GET" ? nullptr : method.c_str());
        curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Client::on_body);
        // libcurl keeps this pointer to a local, which is good only for the transfer below; the
        // next call replaces it.
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &Client::on_header);
        curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &reply);
        reply.code = curl_easy_perform(handle_);
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &reply.status);
        // Only after the transfer, as libcurl uses the list without copying it.
        curl_slist_free_all(list);
        return reply;
    }

  private:
    // libcurl passes 1 as the second argument, so the third is the byte count. Returning a
    // different count would abort the transfer. A body may come in several chunks, hence the
    // append.
    static std::size_t on_body(char* data, std::size_t, std::size_t size, void* reply) {
        static_cast<Reply*>(reply)->body.append(data, size);
        return size;
    }

    static std::size_t on_header(char* data, std::size_t, std::size_t size, void* target) {
        auto& reply = *static_cast<Reply*>(target);
        std::string line(data, size);
        // A status line starts a new response, so after a redirect only the last response's
        // headers remain, in step with the status code.
        if (line.starts_with("HTTP/")) {
            reply.headers.clear();
        }
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (auto& c : name) {
                // tolower is defined only for unsigned char values and EOF, hence the inner cast.
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            const auto start = line.find_first_not_of(' ', colon + 1);
            const auto end = line.find_last_not_of("\r\n");
            // For "ETag: x" and its line end, start and end are both 6, which gives the one
            // character "x"; an empty value gives length 0.
            reply.headers.emplace_back(name, line.substr(start, end + 1 - start));
        }
        return size;
    }

    CURL* handle_;
};

// The temporary Client is gone after the return, so each fetch opens a connection of its own.
Reply fetch(const std::string& url, const std::vector<std::string>& headers = {}) {
    return Client().get(url, headers);
}

const Body& sample() {
    static const Body body = random_body(1000, 7);
    return body;
}

// One request and the reply it should bring. The defaults stand for a plain GET of the whole
// sample with status 200, so a case names only what differs.
struct Case {
    std::string name{};
    Route route{};
    std::string range{}; // empty for no Range header
    long status = 200;
    std::size_t body_first = 0;
    std::size_t body_size = 1000;
    Headers present{}; // expected headers, names in lower case
    std::vector<std::string> absent{};
    CURLcode code = CURLE_OK;
    std::string method = "GET";
    std::string target = "/file";
};

const Fault stall_10ms_before_head{.kind = Fault::Kind::stall_before_head, .stall = 10ms};
const Fault stall_10ms_in_body{.kind = Fault::Kind::stall_in_body, .bytes = 400, .stall = 10ms};

// The sample has bytes 0 to 999, which fixes the range cases: "900-5000" becomes 900-999, while
// "1000-" starts past the last byte and gets 416. The wrong start adds 10 to both ends of the
// announced range, giving 110-209, though the bytes sent are still 100-199. The cut sends 300
// bytes of an announced 1000, which libcurl reports as a partial file. The budget case stalls at
// 600 and then sends the other 400.
std::vector<Case> cases() {
    return {
        {.name = "whole body with validators and extras",
         .route = {.body = sample(),
                   .etag = "\"v1\"",
                   .last_modified = "Wed, 21 Oct 2015 07:28:00 GMT",
                   .content_disposition = "attachment; filename=\"a.bin\"",
                   .headers = {{"X-Extra", "1"}}},
         .present = {{"content-length", "1000"},
                     {"accept-ranges", "bytes"},
                     {"etag", "\"v1\""},
                     {"last-modified", "Wed, 21 Oct 2015 07:28:00 GMT"},
                     {"content-disposition", "attachment; filename=\"a.bin\""},
                     {"x-extra", "1"}}},
        {.name = "closed range",
         .route = {.body = sample()},
         .range = "100-199",
         .status = 206,
         .body_first = 100,
         .body_size = 100,
         .present = {{"content-range", "bytes 100-199/1000"}, {"content-length", "100"}}},
        {.name = "open range",
         .route = {.body = sample()},
         .range = "990-",
         .status = 206,
         .body_first = 990,
         .body_size = 10,
         .present = {{"content-range", "bytes 990-999/1000"}}},
        {.name = "range past the end is clamped",
         .route = {.body = sample()},
         .range = "900-5000",
         .status = 206,
         .body_first = 900,
         .body_size = 100,
         .present = {{"content-range", "bytes 900-999/1000"}}},
        {.name = "unsatisfiable range",
         .route = {.body = sample()},
         .range = "1000-",
         .status = 416,
         .body_size = 0,
         .present = {{"content-range", "bytes */1000"}}},
        {.name = "ranges off without Accept-Ranges",
         .route = {.body = sample(), .ranges = false, .accept_ranges = false},
         .range = "100-",
         .absent = {"accept-ranges", "content-range"}},
        {.name = "no Content-Length ends with the connection",
         .route = {.body = sample(), .content_length = false},
         .present = {{"connection", "close"}},
         .absent = {"content-length"}},
        {.name = "chosen status",
         .route = {.status = 500, .body = sample()},
         .status = 500,
         .present = {{"content-length", "1000"}}},
        {.name = "redirect",
         .route = {.status = 302, .location = "/next"},
         .status = 302,
         .body_size = 0,
         .present = {{"location", "/next"}}},
        {.name = "cut after 300 bytes",
         .route = {.body = sample(), .faults = {{.kind = Fault::Kind::cut, .bytes = 300}}},
         .body_size = 300,
         .code = CURLE_PARTIAL_FILE},
        {.name = "200 to a ranged request",
         .route = {.body = sample(), .faults = {{.kind = Fault::Kind::ignore_range}}},
         .range = "100-199"},
        {.name = "wrong Content-Range start",
         .route = {.body = sample(),
                   .faults = {{.kind = Fault::Kind::wrong_range_start, .bytes = 10}}},
         .range = "100-199",
         .status = 206,
         .body_first = 100,
         .body_size = 100,
         .present = {{"content-range", "bytes 110-209/1000"}}},
        {.name = "changed ETag",
         .route = {.body = sample(),
                   .etag = "\"v1\"",
                   .faults = {{.kind = Fault::Kind::change_etag, .etag = "\"v2\""}}},
         .present = {{"etag", "\"v2\""}}},
        {.name = "another version of the file",
         .route = {.body = make_body("old"),
                   .etag = "\"v1\"",
                   .last_modified = "Wed, 21 Oct 2015 07:28:00 GMT",
                   .faults = {{.kind = Fault::Kind::replace_file,
                               .etag = "\"v2\"",
                               .last_modified = "Thu, 22 Oct 2015 07:28:00 GMT",
                               .body = sample()}}},
         .range = "100-199",
         .status = 206,
         .body_first = 100,
         .body_size = 100,
         .present = {{"etag", "\"v2\""},
                     {"last-modified", "Thu, 22 Oct 2015 07:28:00 GMT"},
                     {"content-range", "bytes 100-199/1000"}}},
        {.name = "ranges dropped",
         .route = {.body = sample(), .faults = {{.kind = Fault::Kind::drop_ranges}}},
         .range = "100-",
         .absent = {"accept-ranges", "content-range"}},
        {.name = "a shared budget stalls and then sends the rest",
         .route =
             {.body = sample(),
              .faults = {{.kind = Fault::Kind::stall_after_sent, .bytes = 600, .stall = 10ms}}}},
        {.name = "status fault",
         .route = {.body = sample(), .faults = {{.kind = Fault::Kind::status, .status = 503}}},
         .status = 503,
         .body_size = 0},
        {.name = "stalls delay but keep the body whole",
         .route = {.body = sample(), .faults = {stall_10ms_before_head, stall_10ms_in_body}}},
        {.name = "unknown path", .route = {}, .status = 404, .body_size = 0, .target = "/other"},
        {.name = "only GET",
         .route = {.body = sample()},
         .status = 405,
         .body_size = 0,
         .present = {{"allow", "GET"}},
         .method = "DELETE"},
    };
}

TEST(TestServer, AnswersEachRouteAsConfigured) {
    for (const auto& test : cases()) {
        SCOPED_TRACE(test.name);
        // A new server for each case keeps counts and fault numbering apart.
        TestServer server;
        server.route("/file", test.route);
        std::vector<std::string> headers;
        if (!test.range.empty()) {
            headers.push_back("Range: bytes=" + test.range);
        }
        const auto reply = Client().get(server.url(test.target), headers, test.method);

        EXPECT_EQ(reply.code, test.code);
        EXPECT_EQ(reply.status, test.status);
        EXPECT_EQ(reply.body, sample()->substr(test.body_first, test.body_size));
        for (const auto& [name, value] : test.present) {
            EXPECT_EQ(reply.header(name), value) << name;
        }
        for (const auto& name : test.absent) {
            EXPECT_EQ(reply.header(name), std::nullopt) << name;
        }
    }
}

// Request 1 is cut after 100 bytes, 2 is untouched, 3 gets status 500 without an ETag, and 4 is
// the only one with a Range header. The change_etag fault covers all four numbers, so it is
// ranged_only that leaves "v1" on the first two.
TEST(TestServer, FaultsHitOnlyTheirRequests) {
    TestServer server;
    server.route(
        "/file",
        {.body = sample(),
         .etag = "\"v1\"",
         .faults = {
             {.kind = Fault::Kind::cut, .bytes = 100, .to_request = 1},
             {.kind = Fault::Kind::status, .status = 500, .from_request = 3, .to_request = 3},
             {.kind = Fault::Kind::change_etag, .etag = "\"v2\"", .ranged_only = true}}});
    struct Step {
        std::vector<std::string> headers;
        CURLcode code;
        long status;
        std::optional<std::string> etag;
    };
    const std::vector<Step> steps = {
        {{}, CURLE_PARTIAL_FILE, 200, "\"v1\""},
        {{}, CURLE_OK, 200, "\"v1\""},
        {{}, CURLE_OK, 500, std::nullopt},
        {{"Range: bytes=0-9"}, CURLE_OK, 206, "\"v2\""},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const auto reply = fetch(server.url("/file"), steps[i].headers);
        EXPECT_EQ(reply.code, steps[i].code);
        EXPECT_EQ(reply.status, steps[i].status);
        EXPECT_EQ(reply.header("etag"), steps[i].etag);
    }
}

// The second route() call installs a new entry, so its first request is number 1 again and not 3.
TEST(TestServer, TellsTheTestOfEachRequestBeforeAnswering) {
    TestServer server;
    std::vector<std::uint64_t> seen;
    const auto watched = [&seen] {
        return Route{.body = sample(),
                     .on_request = [&seen](std::uint64_t n) { seen.push_back(n); }};
    };
    server.route("/file", watched());
    fetch(server.url("/file"));
    fetch(server.url("/file"));
    server.route("/file", watched());
    fetch(server.url("/file"));
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 1}));
}

TEST(TestServer, ABudgetIsSharedByTheRoutesBodies) {
    auto server = std::make_unique<TestServer>();
    server->route(
        "/file",
        {.body = sample(),
         .faults = {{.kind = Fault::Kind::stall_after_sent, .bytes = 1500, .stall = 10min}}});
    // Ends before the second request starts, so the split of the 1500 bytes is certain.
    EXPECT_EQ(fetch(server->url("/file")).body, *sample());
    // The first body took 1000 bytes of the budget, so the second stalls after 500 until
    // the server goes away.
    Reply reply;
    // The url is built here, before the thread starts, so the thread never touches the TestServer
    // object that is destroyed below.
    std::thread reader([&reply, url = server->url("/file")] { reply = fetch(url); });
    // The second request must be in before the stop, or fetch could fail to connect and show
    // nothing about the stall.
    while (server->request_count() < 2) {
        std::this_thread::sleep_for(1ms);
    }
    server.reset();
    reader.join();
    EXPECT_NE(reply.code, CURLE_OK);
    // An upper bound, since the stop may come before all 500 bytes are out.
    EXPECT_LE(reply.body.size(), 500u);
}

TEST(TestServer, KeepsConnectionsAliveAndRecordsRequests) {
    TestServer server;
    server.route("/file", {.body = sample()});
    Client client;
    EXPECT_EQ(client.get(server.url("/file")).body, *sample());
    // No route has this exact target, so it falls back to "/file" and is counted there, yet it is
    // logged with its query.
    const auto second = client.get(server.url("/file?part=2"),
                                   {"Range: bytes=5-", "User-Agent: velmor-test", "Cookie: a=b"});
    EXPECT_EQ(second.body, sample()->substr(5));

    // Both transfers used one handle, and the first reply left the connection open.
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(server.request_count(), 2u);
    EXPECT_EQ(server.request_count("/file"), 2u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/file?part=2");
    EXPECT_EQ(requests[1].header("range"), "bytes=5-");
    EXPECT_EQ(requests[1].header("user-agent"), "velmor-test");
    EXPECT_EQ(requests[1].header("cookie"), "a=b");
    EXPECT_EQ(requests[0].header("range"), std::nullopt);
}

// Covers both forms of Location: a path that the client resolves against the current URL, and a
// full URL. One transfer follows both steps, so each route is asked once.
TEST(TestServer, FollowsARedirectChainAcrossRoutes) {
    TestServer server;
    server.route("/a", {.status = 301, .location = "/b"});
    server.route("/b", {.status = 307, .location = server.url("/file")});
    server.route("/file", {.body = sample()});
    const auto reply = Client().get(server.url("/a"), {}, "GET", true);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, *sample());
    for (const auto* path : {"/a", "/b", "/file"}) {
        EXPECT_EQ(server.request_count(path), 1u) << path;
    }
}

TEST(TestServer, RouteChangesApplyToLaterRequests) {
    TestServer server;
    server.route("/file", {.body = sample(), .etag = "\"v1\""});
    EXPECT_EQ(fetch(server.url("/file")).header("etag"), "\"v1\"");
    // Changes the stored route in place, under the table's lock, so the callback must not call the
    // server.
    server.update("/file", [](Route& route) {
        route.etag = "\"v2\"";
        route.body = make_body("new");
    });
    const auto reply = fetch(server.url("/file"));
    EXPECT_EQ(reply.header("etag"), "\"v2\"");
    EXPECT_EQ(reply.body, "new");
}

// 20,000 bytes at 100,000 per second go in four slices of 5,000. Each slice waits until the bytes
// before it are due, so the last leaves 150 ms after the start, not 200; the bound of 140 ms
// leaves some room.
TEST(TestServer, PacesTheBody) {
    TestServer server;
    const auto body = random_body(20'000);
    server.route("/file", {.body = body, .bytes_per_second = 100'000});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(server.url("/file")).body, *body);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);
}

// Each stall lasts 10 minutes, so the test ends soon only if destroying the server wakes the
// waiting worker. The first stall holds back the head, the second the body after 10 bytes, and in
// both cases the client must see a failed transfer.
TEST(TestServer, StoppingEndsStallsAndOpenConnections) {
    const std::vector<Fault> stalls = {
        {.kind = Fault::Kind::stall_before_head, .stall = 10min},
        {.kind = Fault::Kind::stall_in_body, .bytes = 10, .stall = 10min},
    };
    for (const auto& stall : stalls) {
        auto server = std::make_unique<TestServer>();
        server->route("/file", {.body = sample(), .faults = {stall}});
        Reply reply;
        std::thread client([&reply, url = server->url("/file")] { reply = fetch(url); });
        while (server->request_count() == 0) {
            std::this_thread::sleep_for(1ms);
        }
        server.reset();
        client.join();
        EXPECT_NE(reply.code, CURLE_OK);
    }
}

TEST(RandomBody, IsTheSameForTheSameSeed) {
    // 1001 is not a multiple of 8, so this also covers a last step that writes only part of a
    // word.
    EXPECT_EQ(random_body(1001)->size(), 1001u);
    EXPECT_EQ(*random_body(1001, 3), *random_body(1001, 3));
    EXPECT_NE(*random_body(1001, 3), *random_body(1001, 4));
}

} // namespace
} // namespace velmor::testing
