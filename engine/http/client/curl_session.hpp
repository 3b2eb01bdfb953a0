#pragma once

#include "engine/http/client/http_client.hpp"

#include <curl/curl.h>
#include <memory>
#include <vector>

namespace velmor::engine {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiCleanup {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// One easy handle driven by a multi handle of its own, whose cache keeps the
// connection of the last request open for the next one. Used by one request at a time.
struct CurlSession {
    CurlEasy easy;
    CurlMulti multi;
    char error[CURL_ERROR_SIZE] = {};
    // The body bytes taken from curl and not yet handed to the reader.
    std::vector<char> chunk;
};

inline constexpr long receive_buffer_size = 512 * 1024;
// Also the size of the blocks written to files: here 512 KiB writes cost clearly less
// CPU than 1 MiB or 64 KiB ones (bench/README.md).
inline constexpr std::size_t chunk_capacity = 512 * 1024;

// A session with every setting that does not change between requests; null when curl
// cannot make the handles.
std::unique_ptr<CurlSession> make_curl_session(const HttpClientTimings& timings);

} // namespace velmor::engine
