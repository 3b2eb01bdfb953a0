#pragma once

#include "engine/http/client/curl_session.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace velmor::engine {

// The idle sessions of one client, each with its open connection, at most `capacity`.
class ConnectionPool {
  public:
    ConnectionPool(std::size_t capacity, const HttpClientTimings& timings);

    // The most recently returned session, or a new one; null when none can be made.
    std::unique_ptr<CurlSession> acquire();
    // Keeps the session for the next request, or closes it when the pool is full.
    void release(std::unique_ptr<CurlSession> session);

  private:
    std::size_t capacity_;
    HttpClientTimings timings_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<CurlSession>> idle_;
};

} // namespace velmor::engine
