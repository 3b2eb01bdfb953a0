#pragma once

#include "engine/shared/error.hpp"
#include "engine/shared/limiter.hpp"
#include "engine/shared/records.hpp"
#include "engine/shared/stop_flag.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::engine {

struct HttpClientTimings {
    std::chrono::milliseconds connect_timeout{15'000};
};

// Why a request gave no answer.
enum class RequestFailure { failed, stalled, stopped };

struct RequestError {
    RequestFailure kind = RequestFailure::failed;
    EngineError error;
};

// How a chunk keeps collecting body data once some is in: for at most `max_wait`, and
// only until it holds `enough` bytes. No wait hands out whatever has arrived. With a
// `limiter`, data is paid for as it arrives and a chunk holds only paid data; the rest
// waits for the next chunk.
struct Gathering {
    std::chrono::nanoseconds max_wait{0};
    std::uint64_t enough = std::numeric_limits<std::uint64_t>::max();
    SpeedLimiter* limiter = nullptr;
};

// One answer of the server, read chunk by chunk on the caller's thread. Dropping it
// unread closes (or returns) its connection.
class HttpResponse {
  public:
    virtual ~HttpResponse() = default;

    virtual int status() const = 0;
    // The address reached after redirects.
    virtual const std::string& final_url() const = 0;
    // The first header of that name (any letter case) of the final answer.
    virtual std::optional<std::string> header(std::string_view name) const = 0;
    virtual std::optional<std::uint64_t> content_length() const = 0;

    // The client's status error ("HTTP status client error (404 Not Found) for url (…)")
    // for a 4xx or 5xx answer, nothing otherwise.
    virtual std::optional<EngineError> status_error() const = 0;

    // The next part of the body: an empty view at the end of the body. Fails with the
    // client's body error (failed), after `stall` without data (stalled), or soon after
    // `stop` is set (stopped). Once data is in, it keeps gathering more as `gathering`
    // allows while the chunk has room, so a file sees few large writes; a stop or the end
    // of the body hands out what has arrived (and been paid for). The view is valid until
    // the next call.
    std::expected<std::string_view, RequestError>
    next_chunk(std::chrono::nanoseconds stall, const StopFlag& stop, Gathering gathering = {}) {
        return read_chunk(stall, stop, gathering);
    }

  private:
    virtual std::expected<std::string_view, RequestError>
    read_chunk(std::chrono::nanoseconds stall, const StopFlag& stop, Gathering gathering) = 0;
};

// One download's HTTP client: its headers as defaults, HTTP/1.1, redirects (http and
// https only, at most 10 hops), a connection cache bounded by the connection count.
// Shared by the download's threads; safe for concurrent requests.
class HttpClient {
  public:
    virtual ~HttpClient() = default;

    // Sends a GET with the client's headers plus `extra` (which replace same-named
    // defaults) and waits for the head of the final answer, at most `head_timeout` once
    // connected, noticing `stop` within about 100 ms.
    virtual std::expected<std::unique_ptr<HttpResponse>, RequestError>
    get(const std::string& url, const HeaderList& extra, std::chrono::nanoseconds head_timeout,
        const StopFlag& stop) = 0;
};

std::expected<std::shared_ptr<HttpClient>, EngineError>
build_http_client(const HeaderList& headers, std::uint64_t connections,
                  const HttpClientTimings& timings = {});

} // namespace velmor::engine
