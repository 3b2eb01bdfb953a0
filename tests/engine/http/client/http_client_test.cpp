/*
 * Runs the HTTP client against a local test server and checks the headers it sends, the answers it
 * reads, its redirect and proxy rules, its errors and its use of connections. A typical test sets
 * up a route, builds a client, gets a response and then pulls the body chunk by chunk until an
 * empty chunk marks the end. The helpers cover that path, with a separate one for bodies that are
 * expected to fail. The server's request log and connection count show what really went over the
 * wire.
 */
#include "engine/http/client/header_map.hpp"
#include "engine/http/client/http_client.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/test_server.hpp"

#include <barrier>
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmor::engine {
namespace {

using namespace std::chrono_literals;
using testing::Fault;
using testing::Route;
using testing::TestServer;

// Long enough not to run out in a normal exchange, so a stall is reported only where a test passes
// a shorter time.
constexpr std::chrono::nanoseconds patient = 10s;

std::shared_ptr<HttpClient> client_with(const HeaderList& headers = {},
                                        std::uint64_t connections = 1) {
    auto client = build_http_client(headers, connections);
    // EXPECT is used in the helpers that return a value, because the fatal ASSERT checks can only
    // stand in functions returning void.
    EXPECT_TRUE(client.has_value()) << client.error().alternate();
    return *client;
}

std::unique_ptr<HttpResponse> get_ok(HttpClient& client, const std::string& url,
                                     const HeaderList& extra = {}) {
    auto response = client.get(url, extra, patient, StopFlag{});
    EXPECT_TRUE(response.has_value()) << response.error().error.alternate();
    // The response has a single owner, so it is moved out of the result to the caller.
    return std::move(*response);
}

// Every chunk of the body, read with `gathering`.
std::vector<std::string> body_chunks(HttpResponse& response, Gathering gathering) {
    std::vector<std::string> chunks;
    for (;;) {
        auto chunk = response.next_chunk(patient, StopFlag{}, gathering);
        EXPECT_TRUE(chunk.has_value()) << chunk.error().error.alternate();
        // An error ends the loop as well, after the failure has been noted, so a broken body
        // cannot keep the test running.
        if (!chunk || chunk->empty()) {
            return chunks;
        }
        chunks.emplace_back(*chunk);
    }
}

std::string read_body(HttpResponse& response) {
    std::string body;
    for (const auto& chunk : body_chunks(response, {})) {
        body.append(chunk);
    }
    return body;
}

// The first error that reading the body gives, and the bytes handed out before it.
struct BodyFailure {
    std::size_t received = 0;
    RequestError error;
};

// With `stop_at`, `stop` is set once that many bytes were handed out.
BodyFailure body_failure(HttpResponse& response, std::chrono::nanoseconds stall,
                         const StopFlag& stop = {}, Gathering gathering = {},
                         std::optional<std::size_t> stop_at = std::nullopt) {
    std::size_t received = 0;
    for (;;) {
        auto chunk = response.next_chunk(stall, stop, gathering);
        if (!chunk) {
            return {received, std::move(chunk.error())};
        }
        // A clean end is a failure here. The placeholder error gives the caller something to
        // compare, and its kind is `failed`.
        if (chunk->empty()) {
            ADD_FAILURE() << "the body ended without an error";
            return {received, RequestError{RequestFailure::failed, EngineError::message("")}};
        }
        received += chunk->size();
        // Checked after the chunk is counted, so the stop takes effect on the next read. The total
        // may be past `stop_at` if a chunk crosses it.
        if (stop_at && received >= *stop_at) {
            stop.set();
        }
    }
}

class HttpClientTest : public ::testing::Test {
  protected:
    // The headers of the only request the server has seen.
    testing::Headers sent_headers() const {
        // Expects exactly one request in the log, so this suits tests that send a single one; a
        // second request, or a followed redirect, would fail the check.
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? testing::Headers{} : requests.front().headers;
    }

    std::vector<std::string> sent_values(std::string_view name) const {
        std::vector<std::string> values;
        for (const auto& [key, value] : sent_headers()) {
            // Names are compared exactly, and the tests ask for them in lower case. A header sent
            // twice gives two values, so comparing with a list of one also rules out duplicates.
            if (key == name) {
                values.push_back(value);
            }
        }
        return values;
    }

    TestServer server;
};

TEST(HttpClientHeaders, InvalidPairsFailWithTheHeaderCheckText) {
    struct Case {
        HeaderList headers;
        std::string text;
    };
    // The third case starts with a valid pair: one bad pair is enough to refuse the whole list. No
    // request is made, so these cases need no server.
    const std::vector<Case> cases{
        {{{"bad name", "x"}}, "invalid HTTP header name"},
        {{{"", "x"}}, "invalid HTTP header name"},
        {{{"x-ok", "fine"}, {"x-\xC3\xA9", "x"}}, "invalid HTTP header name"},
        {{{"x-a", "line\nfeed"}}, "failed to parse header value"},
        {{{"x-a", "carriage\rreturn"}}, "failed to parse header value"},
        {{{"x-a", "delete\x7F"}}, "failed to parse header value"},
    };
    for (const auto& [headers, text] : cases) {
        const auto client = build_http_client(headers, 1);
        ASSERT_FALSE(client.has_value()) << text;
        EXPECT_EQ(client.error().alternate(), text);
    }
}

TEST_F(HttpClientTest, LaterPairReplacesEarlierOneOfTheSameName) {
    server.route("/f", Route{.body = testing::make_body("x")});
    // The names differ only in case and count as the same header, so a single value is sent.
    auto client = client_with({{"Cookie", "a=1"}, {"cookie", "b=2"}});
    read_body(*get_ok(*client, server.url("/f")));
    EXPECT_EQ(sent_values("cookie"), std::vector<std::string>{"b=2"});
}

TEST_F(HttpClientTest, ManyPairsKeepOneValuePerNameInFirstOrder) {
    // With this many names, searching the list again for each pair would take about five billion
    // comparisons, so a slow method shows up as a very slow test.
    constexpr std::size_t names = 100'000;
    HeaderList pairs;
    for (std::size_t index = 0; index < names; ++index) {
        pairs.emplace_back(fmt::format("X-H{}", index), "first");
    }
    for (std::size_t index = 0; index < names; index += 1000) {
        // Repeats the names 0, 1000, 2000 and so on up to 99000 in lower case. These 100 pairs
        // replace values and add no entries, so the size stays 100,000.
        pairs.emplace_back(fmt::format("x-h{}", index), "later");
    }
    const auto map = build_header_map(pairs);
    ASSERT_TRUE(map.has_value());
    ASSERT_EQ(map->size(), names);
    // The replaced value stays at the place where its name first appeared, and names are stored in
    // lower case.
    EXPECT_EQ(map->front(), (std::pair<std::string, std::string>{"x-h0", "later"}));
    EXPECT_EQ((*map)[1], (std::pair<std::string, std::string>{"x-h1", "first"}));
    EXPECT_EQ(map->back().first, fmt::format("x-h{}", names - 1));
}

TEST_F(HttpClientTest, EngineDefaultsGoUnlessTheDownloadCarriesItsOwn) {
    server.route("/f", Route{.body = testing::make_body("x")});
    read_body(*get_ok(*client_with(), server.url("/f")));
    EXPECT_EQ(sent_values("user-agent"), std::vector<std::string>{"Velmor/0.1.0"});
    EXPECT_EQ(sent_values("accept"), std::vector<std::string>{"*/*"});
    // Asking for an encoding would invite a compressed body, whose bytes and length are not those
    // of the file.
    EXPECT_TRUE(sent_values("accept-encoding").empty());
}

TEST_F(HttpClientTest, DownloadHeadersReplaceDefaultsAndRequestHeadersAreAdded) {
    server.route("/f", Route{.body = testing::make_body("0123456789")});
    auto client = client_with({{"User-Agent", "X"},
                               {"ACCEPT", "text/plain"},
                               {"X-Tab", "a\tb"},
                               {"X-Empty", ""},
                               {"X-Utf8", "\xC3\xA9"}});
    // Both ends of a range are included, so 2-4 of "0123456789" is the three bytes "234". The
    // header is given with this request and not to the client.
    auto response = get_ok(*client, server.url("/f"), {{"Range", "bytes=2-4"}});
    EXPECT_EQ(response->status(), 206);
    EXPECT_EQ(read_body(*response), "234");
    EXPECT_EQ(sent_values("user-agent"), std::vector<std::string>{"X"});
    EXPECT_EQ(sent_values("accept"), std::vector<std::string>{"text/plain"});
    EXPECT_EQ(sent_values("x-tab"), std::vector<std::string>{"a\tb"});
    EXPECT_EQ(sent_values("x-empty"), std::vector<std::string>{""});
    EXPECT_EQ(sent_values("x-utf8"), std::vector<std::string>{"\xC3\xA9"});
    EXPECT_EQ(sent_values("range"), std::vector<std::string>{"bytes=2-4"});
}

TEST_F(HttpClientTest, AnswerHeadAndBodyArriveAsSent) {
    // The extra 17 bytes keep the size from being a round number of blocks, so a short last part
    // has to arrive too.
    const auto body = testing::random_body(9 * 1024 * 1024 + 17);
    server.route("/big", Route{.body = body, .etag = "\"v1\""});
    auto response = get_ok(*client_with(), server.url("/big"));
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->final_url(), server.url("/big"));
    EXPECT_EQ(response->content_length(), body->size());
    EXPECT_EQ(response->header("etag"), "\"v1\"");
    // The lookup ignores case: "etag" and "ACCEPT-RANGES" both find their header.
    EXPECT_EQ(response->header("ACCEPT-RANGES"), "bytes");
    EXPECT_EQ(response->header("x-missing"), std::nullopt);
    EXPECT_EQ(response->status_error(), std::nullopt);
    // Compared inside EXPECT_TRUE so that a mismatch does not print nine megabytes.
    EXPECT_TRUE(read_body(*response) == *body);
}

TEST_F(HttpClientTest, BodyWithoutLengthEndsWithTheConnection) {
    // With no length given, the closed connection is the only sign of the end and must not be
    // taken for a body cut short.
    server.route("/f", Route{.body = testing::make_body("streamed"), .content_length = false});
    auto response = get_ok(*client_with(), server.url("/f"));
    EXPECT_EQ(response->content_length(), std::nullopt);
    EXPECT_EQ(read_body(*response), "streamed");
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTenHops) {
    server.route("/file", Route{.body = testing::make_body("payload")});
    // Builds the chain /hop1, /hop2 and so on to /hop11, which points to /file. Starting at /hop2
    // takes ten redirects, the most allowed; starting at /hop1 takes eleven.
    for (int hop = 1; hop <= 11; ++hop) {
        const auto next = hop == 11 ? std::string("/file") : fmt::format("/hop{}", hop + 1);
        server.route(fmt::format("/hop{}", hop), Route{.status = 302, .location = next});
    }
    auto client = client_with();

    auto response = get_ok(*client, server.url("/hop2"));
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->final_url(), server.url("/file"));
    // 7 is the length of "payload", so the length belongs to the last answer and not to a
    // redirect.
    EXPECT_EQ(response->content_length(), 7u);
    EXPECT_EQ(read_body(*response), "payload");

    const auto failed = client->get(server.url("/hop1"), {}, patient, StopFlag{});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, RequestFailure::failed);
    // The error names the address whose redirect was refused. Ten hops lead from /hop1 to /hop11,
    // and the eleventh would have been the step to /file.
    EXPECT_EQ(failed.error().error.plain(),
              fmt::format("error following redirect for url ({})", server.url("/hop11")));
}

// Sets environment variables for the life of the object and restores them after.
// Points HTTP_PROXY at `proxy` with no other proxy variable, REQUEST_METHOD as given.
void use_capital_proxy(testing::ScopedEnvironment& environment, const std::string& proxy,
                       const std::optional<std::string>& request_method) {
    environment.set("HTTP_PROXY", proxy);
    // Cleared so that settings of the machine running the tests cannot choose another proxy or
    // bypass this one.
    for (const char* name : {"http_proxy", "NO_PROXY", "no_proxy"}) {
        environment.set(name, std::nullopt);
    }
    // REQUEST_METHOD is set for CGI programs, where HTTP_PROXY can come from a Proxy header of the
    // incoming request rather than from the system.
    environment.set("REQUEST_METHOD", request_method);
}

// The test server stands as the proxy: an answer through it comes from the route named by
// the whole address, a direct one from the route of the path.
TEST_F(HttpClientTest, CapitalHttpProxyIsUsedUnlessRequestMethodIsSet) {
    const std::string address = server.url("/p");
    server.route("/p", Route{.body = testing::make_body("direct")});
    server.route(address, Route{.body = testing::make_body("proxied")});
    const std::string proxy = fmt::format("http://127.0.0.1:{}", server.port());
    {
        // Each block has its own environment and builds its client while that environment is in
        // force, so neither block sees the other's settings.
        testing::ScopedEnvironment environment;
        use_capital_proxy(environment, proxy, std::nullopt);
        EXPECT_EQ(read_body(*get_ok(*client_with(), address)), "proxied");
    }
    {
        testing::ScopedEnvironment environment;
        use_capital_proxy(environment, proxy, "GET");
        EXPECT_EQ(read_body(*get_ok(*client_with(), address)), "direct");
    }
}

TEST_F(HttpClientTest, OnlyTheRedirectStatusesAreFollowed) {
    server.route("/file", Route{.body = testing::make_body("payload")});
    auto client = client_with();
    for (const int status : {301, 302, 303, 307, 308}) {
        server.route("/moved", Route{.status = status, .location = "/file"});
        auto response = get_ok(*client, server.url("/moved"));
        EXPECT_EQ(response->status(), 200) << status;
        EXPECT_EQ(response->final_url(), server.url("/file")) << status;
        EXPECT_EQ(read_body(*response), "payload") << status;
    }
    // The five redirects above have fetched /file already, so the count is noted here and must not
    // grow below.
    const auto fetched = server.request_count("/file");
    for (const int status : {300, 304}) {
        server.route("/choice", Route{.status = status, .location = "/file"});
        auto response = get_ok(*client, server.url("/choice"));
        EXPECT_EQ(response->status(), status);
        EXPECT_EQ(response->final_url(), server.url("/choice"));
        // An answer that is not followed is handed over as it came: its location can still be
        // read, and a 3xx status is not reported as a status error.
        EXPECT_EQ(response->header("location"), "/file");
        EXPECT_EQ(response->status_error(), std::nullopt);
    }
    EXPECT_EQ(server.request_count("/file"), fetched);
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreFetched) {
    auto client = client_with();
    // The ftp address uses the test server's own port, so a client that did try it would stay on
    // this machine.
    const std::vector<std::string> elsewhere{"file:///etc/hostname",
                                             fmt::format("ftp://127.0.0.1:{}/x", server.port())};
    for (const auto& target : elsewhere) {
        server.route("/away", Route{.status = 302, .location = target});
        const auto redirected = client->get(server.url("/away"), {}, patient, StopFlag{});
        ASSERT_FALSE(redirected.has_value()) << target;
        EXPECT_EQ(redirected.error().kind, RequestFailure::failed);
        // After a redirect the error names the page that redirected, while a direct request names
        // the target itself.
        EXPECT_EQ(redirected.error().error.plain(),
                  fmt::format("error following redirect for url ({})", server.url("/away")));

        const auto direct = client->get(target, {}, patient, StopFlag{});
        ASSERT_FALSE(direct.has_value()) << target;
        EXPECT_EQ(direct.error().error.plain(),
                  fmt::format("error sending request for url ({})", target));
    }
}

TEST_F(HttpClientTest, ErrorStatusesGiveTheStatusErrorWithTheStandardReason) {
    struct Case {
        int status;
        std::string_view text;
    };
    // The number decides between client error (4xx) and server error (5xx). 599 has no standard
    // reason, which gives the fixed text in its place.
    const std::vector<Case> cases{
        {404, "HTTP status client error (404 Not Found)"},
        {416, "HTTP status client error (416 Range Not Satisfiable)"},
        {503, "HTTP status server error (503 Service Unavailable)"},
        {599, "HTTP status server error (599 <unknown status code>)"},
    };
    auto client = client_with();
    for (const auto& [status, text] : cases) {
        const auto path = fmt::format("/status{}", status);
        server.route(path, Route{.status = status, .body = testing::make_body("no")});
        // An error status still counts as an answer, so the request succeeds; only `status_error`
        // turns the status into an error.
        auto response = get_ok(*client, server.url(path));
        EXPECT_EQ(response->status(), status);
        const auto error = response->status_error();
        ASSERT_TRUE(error.has_value()) << status;
        EXPECT_EQ(error->alternate(), fmt::format("{} for url ({})", text, server.url(path)));
    }
}

TEST(HttpClientRequest, RefusedConnectionNamesTheUrlAndTheSystemError) {
    std::string url;
    {
        // The server is started just to obtain a port and is gone at the end of this block, so the
        // address points to a port where it no longer listens.
        TestServer gone;
        url = gone.url("/f");
    }
    const auto response = client_with()->get(url, {}, patient, StopFlag{});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, RequestFailure::failed);
    const auto& links = response.error().error.links();
    // The links run from the outer message to the cause: the first names the address, the last
    // gives the system's text. 111 is the Linux number for a refused connection.
    EXPECT_EQ(links.front(), fmt::format("error sending request for url ({})", url));
    EXPECT_EQ(links.back(), "Connection refused (os error 111)");
}

TEST_F(HttpClientTest, StopIsNoticedWhileTheHeadIsAwaited) {
    server.route("/slow",
                 Route{.body = testing::make_body("x"),
                       .faults = {Fault{.kind = Fault::Kind::stall_before_head, .stall = 30s}}});
    StopFlag stop;
    // The stop is set when the request reaches the server, so it falls in the wait for the head.
    // The lambdas hold copies of `stop`, and setting a copy has to reach the flag that the client
    // watches.
    server.update("/slow", [stop](Route& route) {
        route.on_request = [stop](std::uint64_t) { stop.set(); };
    });
    const auto response = client_with()->get(server.url("/slow"), {}, patient, stop);
    ASSERT_FALSE(response.has_value());
    // The server stays silent for 30 seconds and the client's patience is 10, so a missed stop
    // would show up as a stall instead.
    EXPECT_EQ(response.error().kind, RequestFailure::stopped);
}

TEST_F(HttpClientTest, HeadThatDoesNotComeInTimeIsAStall) {
    server.route("/slow",
                 Route{.body = testing::make_body("x"),
                       .faults = {Fault{.kind = Fault::Kind::stall_before_head, .stall = 30s}}});
    // 100 ms is far below the server's 30 seconds of silence, so the time limit is what ends the
    // wait.
    const auto response = client_with()->get(server.url("/slow"), {}, 100ms, StopFlag{});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, RequestFailure::stalled);
    EXPECT_EQ(response.error().error.plain(),
              fmt::format("error sending request for url ({})", server.url("/slow")));
}

// Whether or not it gathers, a read hands out the bytes that arrived before a stall or a
// stop, then reports it.
TEST_F(HttpClientTest, SilentBodyIsAStallAndAStopEndsTheWait) {
    server.route(
        "/f",
        Route{.body = testing::random_body(100'000),
              .faults = {Fault{.kind = Fault::Kind::stall_in_body, .bytes = 1000, .stall = 30s}}});
    auto client = client_with();
    // The gathering wait of 200 ms is longer than the 100 ms stall limit used below, so the second
    // pass covers a stall that falls within gathering.
    for (const Gathering gathering : {Gathering{}, Gathering{.max_wait = 200ms}}) {
        SCOPED_TRACE(fmt::format("gathering for {} ns", gathering.max_wait.count()));
        auto stalled = get_ok(*client, server.url("/f"));
        const auto stall = body_failure(*stalled, 100ms, {}, gathering);
        EXPECT_EQ(stall.received, 1000u);
        EXPECT_EQ(stall.error.kind, RequestFailure::stalled);

        auto stopped = get_ok(*client, server.url("/f"));
        const StopFlag stop;
        // The server sends 1000 bytes and goes silent. The stop is set once those bytes are handed
        // out, so the next read has nothing to give and must notice the flag.
        const auto stop_failure = body_failure(*stopped, patient, stop, gathering, 1000);
        EXPECT_EQ(stop_failure.received, 1000u);
        EXPECT_EQ(stop_failure.error.kind, RequestFailure::stopped);
    }
}

TEST_F(HttpClientTest, GatheringCollectsASlowBodyUpToWhatIsEnough) {
    const auto body = testing::random_body(64 * 1024);
    // 64 KiB at 512 KiB a second takes about an eighth of a second: slow enough to come in several
    // chunks, yet well within the ten seconds of gathering.
    server.route("/f", Route{.body = body, .bytes_per_second = 512 * 1024});
    auto client = client_with();

    EXPECT_GT(body_chunks(*get_ok(*client, server.url("/f")), {}).size(), 1u);
    const auto gathered = body_chunks(*get_ok(*client, server.url("/f")), {.max_wait = patient});
    ASSERT_EQ(gathered.size(), 1u);
    EXPECT_EQ(gathered.front(), *body);

    // With half the body as enough, a chunk is handed out before the rest is there. Only a lower
    // bound is checked, since the sizes depend on how the data arrives.
    const auto halves =
        body_chunks(*get_ok(*client, server.url("/f")), {.max_wait = patient, .enough = 32 * 1024});
    EXPECT_GE(halves.size(), 2u);
}

// A piece near its end wants few bytes: a fast body must not be read far beyond them.
TEST_F(HttpClientTest, AChunkStopsTakingDataOnceItHoldsEnough) {
    const auto body = testing::random_body(8 * 1024 * 1024);
    server.route("/f", Route{.body = body});
    auto response = get_ok(*client_with(), server.url("/f"));
    constexpr std::size_t enough = 16 * 1024;
    // What a chunk may hold beyond `enough`. Just under 16 KiB is not enough yet, so one more
    // receive is taken, and the chunk must stay below 16 + 512 = 528 KiB.
    constexpr std::size_t one_receive = 512 * 1024;
    std::string received;
    // Counts bytes instead of reading to the empty chunk, so an empty chunk before the full size
    // is a failure.
    while (received.size() < body->size()) {
        auto chunk = response->next_chunk(patient, StopFlag{}, {.max_wait = 1s, .enough = enough});
        ASSERT_TRUE(chunk.has_value() && !chunk->empty());
        ASSERT_LT(chunk->size(), enough + one_receive);
        received.append(*chunk);
    }
    EXPECT_EQ(received, *body);
}

TEST_F(HttpClientTest, BodyCutShortOfItsLengthIsABodyError) {
    // The answer announces 100,000 bytes and ends after 1000, which the client can tell from the
    // length.
    server.route("/f", Route{.body = testing::random_body(100'000),
                             .faults = {Fault{.kind = Fault::Kind::cut, .bytes = 1000}}});
    auto response = get_ok(*client_with(), server.url("/f"));
    const auto failure = body_failure(*response, patient).error;
    EXPECT_EQ(failure.kind, RequestFailure::failed);
    EXPECT_EQ(failure.error.plain(),
              fmt::format("request or response body error for url ({})", server.url("/f")));
    // At least one cause has to stand below the outer message, so the reason for the break is not
    // lost.
    EXPECT_GE(failure.error.links().size(), 2u);
}

TEST_F(HttpClientTest, SequentialRequestsReuseOneConnection) {
    server.route("/f", Route{.body = testing::random_body(300'000)});
    // Eight connections are allowed but the requests run one after another. Reading each body to
    // its end leaves the connection free for the next request, so one is enough.
    auto client = client_with({}, 8);
    for (int request = 0; request < 8; ++request) {
        read_body(*get_ok(*client, server.url("/f")));
    }
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(HttpClientTest, EightWorkersKeepEightConnectionsBetweenPieces) {
    constexpr int workers = 8;
    server.route("/f", Route{.body = testing::random_body(100'000)});
    auto client = client_with({}, workers);
    // Each round uses the barrier twice. The first wait starts the eight requests together; the
    // second keeps a fast worker's thread from going on until the others are done.
    std::barrier round(workers);
    {
        // The threads are joined at the end of this block, so the connections are counted after
        // the last request.
        std::vector<std::jthread> threads;
        for (int worker = 0; worker < workers; ++worker) {
            threads.emplace_back([&] {
                for (int piece = 0; piece < 3; ++piece) {
                    round.arrive_and_wait();
                    auto response = get_ok(*client, server.url("/f"));
                    read_body(*response);
                    round.arrive_and_wait();
                }
            });
        }
    }
    // Three rounds of eight make 24 requests, and the later rounds must find the eight connections
    // of the first still open.
    EXPECT_EQ(server.connections(), static_cast<std::uint64_t>(workers));
}

TEST_F(HttpClientTest, DroppingAnUnreadAnswerClosesItsConnection) {
    // 50 MiB at 1 MiB a second would take about 50 seconds to read, so keeping the connection by
    // reading out the rest is no option.
    server.route("/f", Route{.body = testing::random_body(50 * 1024 * 1024),
                             .bytes_per_second = 1024 * 1024});
    server.route("/small", Route{.body = testing::make_body("ok")});
    auto client = client_with();
    // The response is dropped with its body unread. Its connection still has that body on the way
    // and cannot carry another answer, so the next request needs a second one.
    get_ok(*client, server.url("/f")).reset();
    EXPECT_EQ(read_body(*get_ok(*client, server.url("/small"))), "ok");
    EXPECT_EQ(server.connections(), 2u);
}

} // namespace
} // namespace velmor::engine
