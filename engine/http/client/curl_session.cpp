/*
 * Makes the curl handles that requests borrow, with the settings they have in common; those that
 * depend on a single request are set by the transfer using the session.
 */
#include "engine/http/client/curl_session.hpp"

namespace velmor::engine {
namespace {

constexpr long idle_connection_secs = 90;

void configure(CURL* easy, const HttpClientTimings& timings, char* error) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // curl keeps this pointer, so the buffer must stay in place as long as the easy handle is
    // used; it lies inside the heap-allocated session.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(timings.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, idle_connection_secs);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receive_buffer_size);
    // Without this, header lines of a proxy's CONNECT answer would reach the header callback as if
    // the server had sent them.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

} // namespace

std::unique_ptr<CurlSession> make_curl_session(const HttpClientTimings& timings) {
    auto session = std::make_unique<CurlSession>();
    session->easy.reset(curl_easy_init());
    session->multi.reset(curl_multi_init());
    if (!session->easy || !session->multi) {
        return nullptr;
    }
    configure(session->easy.get(), timings, session->error);
    // One connection is enough, as a session serves one request at a time.
    curl_multi_setopt(session->multi.get(), CURLMOPT_MAXCONNECTS, 1L);
    session->chunk.reserve(chunk_capacity);
    return session;
}

} // namespace velmor::engine
