#pragma once

#include "tests/support/route_table.hpp"
#include "tests/support/test_server.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::testing {

struct BodyStall {
    std::uint64_t after = 0;
    std::chrono::milliseconds time{0};
};

// Body bytes that several responses of a route share: once `sent` reaches `limit`,
// each body waits `stall` before it goes on.
struct SharedBudget {
    std::shared_ptr<std::atomic<std::uint64_t>> sent;
    std::uint64_t limit = 0;
    std::chrono::milliseconds stall{0};
    std::function<void()> on_stall{};
};

// Everything the connection sends for one request.
struct ResponsePlan {
    std::string head{}; // status line and header lines, with the closing blank line
    Body body_owner{};
    std::string_view body{}; // the part of the body to send
    std::optional<std::chrono::milliseconds> stall_before_head{};
    std::optional<BodyStall> stall_in_body{};
    std::optional<std::uint64_t> cut_after{};
    std::optional<SharedBudget> budget{};
    std::uint64_t bytes_per_second = 0;
    bool close = false; // close the connection after the response
};

ResponsePlan plan_response(const RecordedRequest& request, const std::optional<RouteHit>& hit);

} // namespace velmor::testing
