/*
 * Builds the HTTP client and sends its GET requests through one shared connection pool. Building
 * checks the caller's headers, starts curl and lays those headers over the engine's defaults. Each
 * request then lays its extra headers over a copy of that result, so the stored list stays
 * unchanged between calls.
 */
#include "engine/http/client/http_client.hpp"

#include "engine/http/client/connection_pool.hpp"
#include "engine/http/client/curl_response.hpp"
#include "engine/http/client/header_map.hpp"
#include "engine/shared/connection_count.hpp"

#include <algorithm>

namespace velmor::engine {
namespace {

const HeaderList engine_defaults{{"user-agent", "Velmor/0.1.0"}, {"accept", "*/*"}};

class CurlHttpClient final : public HttpClient {
  public:
    CurlHttpClient(HeaderList headers, std::size_t idle_limit, const HttpClientTimings& timings)
        : headers_(std::move(headers)),
          pool_(std::make_shared<ConnectionPool>(idle_limit, timings)) {}

    std::expected<std::unique_ptr<HttpResponse>, RequestError>
    get(const std::string& url, const HeaderList& extra, std::chrono::nanoseconds head_timeout,
        const StopFlag& stop) override {
        return send_request(pool_, url, merge_headers(headers_, extra), head_timeout, stop);
    }

  private:
    HeaderList headers_;
    std::shared_ptr<ConnectionPool> pool_;
};

CURLcode start_curl() {
    // A local static is initialised once even when threads arrive together; later calls get the
    // same result, a failure included.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

} // namespace

std::expected<std::shared_ptr<HttpClient>, EngineError>
build_http_client(const HeaderList& headers, std::uint64_t connections,
                  const HttpClientTimings& timings) {
    auto map = build_header_map(headers);
    if (!map) {
        return std::unexpected(std::move(map.error()));
    }
    if (const auto code = start_curl(); code != CURLE_OK) {
        return std::unexpected(EngineError::chain({"builder error", curl_easy_strerror(code)}));
    }
    const auto idle_limit = static_cast<std::size_t>(usable_connections(connections));
    // The map's names are already lower-cased, so a caller's "User-Agent" replaces the value of
    // "user-agent" in place while "accept" keeps its default.
    return std::make_shared<CurlHttpClient>(merge_headers(engine_defaults, *map), idle_limit,
                                            timings);
}

} // namespace velmor::engine
