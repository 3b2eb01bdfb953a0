#pragma once

#include "tests/support/route_table.hpp"
#include "tests/support/test_server.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::testing {

struct BodyStall {
    std::uint64_t after = 0;
    std::chrono::milliseconds time{0};
};

// Everything the connection sends for one request.
struct ResponsePlan {
    std::string head{}; // status line and header lines, with the closing blank line
    Body body_owner{};
    std::string_view body{}; // the part of the body to send
    std::optional<std::chrono::milliseconds> stall_before_head{};
    std::optional<BodyStall> stall_in_body{};
    std::optional<std::uint64_t> cut_after{};
    std::uint64_t bytes_per_second = 0;
    bool close = false; // close the connection after the response
};

ResponsePlan plan_response(const RecordedRequest& request, const std::optional<RouteHit>& hit);

} // namespace velmor::testing
