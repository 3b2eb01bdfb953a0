#pragma once

#include "tests/support/test_server.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmor::testing {

// A route as it stood when a request came, with the request's number on it.
struct RouteHit {
    Route route;
    std::uint64_t number = 0;
    // Body bytes sent so far under the route's stall_after_sent fault.
    std::shared_ptr<std::atomic<std::uint64_t>> sent_under_budget;
};

// The server's routes, request counts and request log, under one lock.
class RouteTable {
  public:
    void set(const std::string& path, Route route);
    void update(const std::string& path, const std::function<void(Route&)>& change);

    // Logs and counts `request`, then finds its route.
    std::optional<RouteHit> take(const RecordedRequest& request);

    std::uint64_t request_count() const;
    std::uint64_t request_count(const std::string& path) const;
    std::vector<RecordedRequest> requests() const;

  private:
    struct Entry {
        Route route;
        std::uint64_t requests_since_set = 0;
        std::shared_ptr<std::atomic<std::uint64_t>> sent_under_budget =
            std::make_shared<std::atomic<std::uint64_t>>(0);
    };

    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> routes_;
    std::map<std::string, std::uint64_t, std::less<>> counts_;
    std::vector<RecordedRequest> log_;
};

} // namespace velmor::testing
