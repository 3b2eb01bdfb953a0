#pragma once

#include "tests/support/test_body.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A misbehaviour of a route, limited to some of its requests.
struct Fault {
    enum class Kind {
        cut,               // close the connection after `bytes` body bytes
        stall_before_head, // wait `stall` before sending the head
        stall_in_body,     // wait `stall` after `bytes` body bytes
        ignore_range,      // answer a ranged request with 200 and the whole body
        wrong_range_start, // announce a Content-Range `bytes` past the bytes actually sent
        change_etag,       // send `etag` instead of the route's ETag
        replace_file,      // serve another version: `body`, `etag` and `last_modified` where set
        drop_ranges,       // answer as a server without ranges: 200, no Accept-Ranges
        status,            // answer `status` with an empty body
        // The bodies this fault covers send `bytes` in all, counted across connections;
        // each then waits `stall` before it goes on.
        stall_after_sent,
    };
    Kind kind = Kind::cut;
    std::uint64_t bytes = 0;
    std::chrono::milliseconds stall{0};
    std::string etag{};
    std::optional<std::string> last_modified{};
    Body body{};
    int status = 0;
    // stall_after_sent: called on the server's thread each time a body stalls on the spent
    // budget, so a test can act once everything the budget allows has been sent.
    std::function<void()> on_stall{};
    // The route's requests it hits, numbered from 1 since the route was set; both ends count.
    std::uint64_t from_request = 1;
    std::uint64_t to_request = std::numeric_limits<std::uint64_t>::max();
    bool ranged_only = false; // only requests that carry a Range header
};

// What one path answers to GET.
struct Route {
    int status = 200;
    Body body = make_body("");
    bool ranges = true;         // answer "bytes=a-b" and "bytes=a-" with 206 (or 416)
    bool accept_ranges = true;  // send "Accept-Ranges: bytes" with 200 and 206
    bool content_length = true; // without it the body ends with the connection
    std::optional<std::string> etag{};
    std::optional<std::string> last_modified{};
    std::optional<std::string> content_disposition{};
    std::optional<std::string> location{};
    Headers headers{};                  // sent as given, after the others
    std::uint64_t bytes_per_second = 0; // pace of the body on its connection; 0 for none
    std::vector<Fault> faults{};        // the first matching fault of each kind applies
    // Called with the request's number (as faults count them) when a request for the
    // route arrives, before anything is answered; lets a test act on "request N was seen".
    std::function<void(std::uint64_t number)> on_request{};
};

struct RecordedRequest {
    std::uint64_t connection = 0; // 1 for the first accepted connection
    std::string method{};
    std::string target{};
    Headers headers{}; // names in lower case, in the order sent

    std::optional<std::string> header(std::string_view lower_name) const;
};

// An HTTP/1.1 server on 127.0.0.1 (an ephemeral port) serving routes from memory, one
// thread per connection, keep-alive. Every member is safe to call from any thread.
class TestServer {
  public:
    TestServer();
    // Closes the listener and every connection, ending stalls, and joins the threads.
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Installs or replaces the route of `path` (a target with a query matches its exact
    // route first, else the route of its path); its fault numbering starts again.
    void route(const std::string& path, Route route);
    // Changes a route in place for the requests that follow; throws for an unknown path.
    void update(const std::string& path, const std::function<void(Route&)>& change);

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string url(std::string_view path) const;

    std::uint64_t connections() const;
    std::uint64_t request_count() const;
    // Requests to `path` since the server started.
    std::uint64_t request_count(const std::string& path) const;
    std::vector<RecordedRequest> requests() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace velmor::testing
