/*
 * Lends sessions to requests and takes them back as a stack under one mutex: the last one returned
 * goes out first, as its connection has been idle for the shortest time.
 */
#include "engine/http/client/connection_pool.hpp"

namespace velmor::engine {

ConnectionPool::ConnectionPool(std::size_t capacity, const HttpClientTimings& timings)
    : capacity_(capacity), timings_(timings) {}

std::unique_ptr<CurlSession> ConnectionPool::acquire() {
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto session = std::move(idle_.back());
            idle_.pop_back();
            return session;
        }
    }
    // Made outside the lock, so other threads can take and return sessions meanwhile.
    return make_curl_session(timings_);
}

void ConnectionPool::release(std::unique_ptr<CurlSession> session) {
    const std::lock_guard lock(mutex_);
    if (idle_.size() < capacity_) {
        idle_.push_back(std::move(session));
    }
}

} // namespace velmor::engine
