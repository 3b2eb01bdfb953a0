/*
 * Works out the whole reply to one recorded request from the matching route and its faults,
 * without sending anything itself. plan_response settles wrong methods and missing routes;
 * plan_route then either makes an empty reply with a fault's status or lets plan_body combine the
 * served version, the chosen slice and the route's headers. Faults are looked up through
 * find_fault, by kind, request number and whether the request has a Range header. Stalls and cuts
 * are only recorded in the plan, for the sender to act on.
 */
#include "tests/support/response_plan.hpp"

#include "tests/support/request_head.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <string_view>

namespace velmor::testing {
namespace {

std::string_view reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 410:
        return "Gone";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

bool wants_close(const RecordedRequest& request) {
    const auto connection = request.header("connection");
    return connection && connection->find("close") != std::string::npos;
}

// Returns the first matching fault in list order, or null. Both ends of the request span are
// inclusive: from 2 to 3 matches hits numbered 2 and 3. The pointer leads into the route's own
// list and is valid only as long as that list.
const Fault* find_fault(const RouteHit& hit, Fault::Kind kind, bool ranged) {
    const auto found = std::ranges::find_if(hit.route.faults, [&](const Fault& fault) {
        return fault.kind == kind && fault.from_request <= hit.number &&
               hit.number <= fault.to_request && (ranged || !fault.ranged_only);
    });
    return found == hit.route.faults.end() ? nullptr : &*found;
}

// A response without a route's body or headers.
ResponsePlan bare(int status, const RecordedRequest& request, std::string_view extra = {}) {
    // `extra` must consist of whole header lines with their own line ends, because the blank line
    // that closes the head follows directly.
    return ResponsePlan{
        .head = fmt::format("HTTP/1.1 {} {}\r\nContent-Length: 0\r\n{}\r\n", status, reason(status),
                            extra),
        .close = wants_close(request),
    };
}

// The file a request gets: the route's own, or the version a fault puts in its place.
struct Version {
    Body body;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
};

Version served_version(const RouteHit& hit, bool ranged) {
    Version version{hit.route.body, hit.route.etag, hit.route.last_modified};
    if (const auto* changed = find_fault(hit, Fault::Kind::change_etag, ranged)) {
        version.etag = changed->etag;
    }
    // Applied after change_etag, so its tag wins when both faults match. Fields left unset here,
    // including an empty etag, keep the value the version already has.
    if (const auto* replaced = find_fault(hit, Fault::Kind::replace_file, ranged)) {
        if (replaced->body) {
            version.body = replaced->body;
        }
        if (!replaced->etag.empty()) {
            version.etag = replaced->etag;
        }
        if (replaced->last_modified) {
            version.last_modified = replaced->last_modified;
        }
    }
    return version;
}

std::string route_headers(const Route& route, const Version& version) {
    std::string lines;
    const auto add = [&lines](std::string_view name, const std::optional<std::string>& value) {
        if (value) {
            lines += fmt::format("{}: {}\r\n", name, *value);
        }
    };
    add("ETag", version.etag);
    add("Last-Modified", version.last_modified);
    add("Content-Disposition", route.content_disposition);
    add("Location", route.location);
    // Extra headers are appended as given, so a name already written above appears twice.
    for (const auto& [name, value] : route.headers) {
        lines += fmt::format("{}: {}\r\n", name, value);
    }
    return lines;
}

// `first` and `size` say which bytes are really sent; `content_range` can state other positions
// when a fault shifts it.
struct Slice {
    int status = 200;
    std::uint64_t first = 0;
    std::uint64_t size = 0;
    std::string content_range; // header line, empty for none
};

// Which part of the body a GET gets: all, a range, or nothing (416).
Slice choose_slice(const RouteHit& hit, const RecordedRequest& request, bool ranged,
                   std::uint64_t total) {
    const auto& route = hit.route;
    const auto range_header = request.header("range");
    const auto ask = range_header ? parse_range(*range_header) : std::nullopt;
    // A Range header that parse_range rejects counts as no range at all: the full body goes out
    // with the route's own status, not an error.
    if (route.status != 200 || !route.ranges || !ask ||
        find_fault(hit, Fault::Kind::ignore_range, ranged) ||
        find_fault(hit, Fault::Kind::drop_ranges, ranged)) {
        return Slice{route.status, 0, total, {}};
    }
    // This test must come before the subtraction below. For an empty body every start is out of
    // range, and `total - 1` would wrap around.
    if (ask->first >= total) {
        return Slice{416, 0, 0, fmt::format("Content-Range: bytes */{}\r\n", total)};
    }
    // An open or overlong end is clamped to the last byte. With 100 bytes, both "bytes=90-" and
    // "bytes=90-500" give last = 99 and a size of 10.
    const auto last = std::min(ask->last.value_or(total - 1), total - 1);
    const auto* wrong_start = find_fault(hit, Fault::Kind::wrong_range_start, ranged);
    // The shift changes only the header. With 5 for the example above it reads "bytes 95-104/100",
    // while bytes 90 to 99 are still sent.
    const auto shift = wrong_start ? wrong_start->bytes : 0;
    return Slice{
        206, ask->first, last - ask->first + 1,
        fmt::format("Content-Range: bytes {}-{}/{}\r\n", ask->first + shift, last + shift, total)};
}

ResponsePlan plan_body(const RouteHit& hit, const RecordedRequest& request, bool ranged) {
    const auto& route = hit.route;
    const auto fault = [&](Fault::Kind kind) { return find_fault(hit, kind, ranged); };
    const Version version = served_version(hit, ranged);
    // The size is that of the served version, so a replaced file also changes range checks and
    // totals. The body pointer must not be null here.
    const auto slice = choose_slice(hit, request, ranged, version.body->size());
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", slice.status, reason(slice.status));
    // Without a length the client can find the end of the body only by the connection closing, so
    // `close` is also set in the plan below.
    head += route.content_length ? fmt::format("Content-Length: {}\r\n", slice.size)
                                 : std::string("Connection: close\r\n");
    // drop_ranges removes both this line and range handling. ignore_range affects only
    // choose_slice, so such a reply still advertises ranges while it sends the whole file.
    if (route.accept_ranges && !fault(Fault::Kind::drop_ranges) &&
        (slice.status == 200 || slice.status == 206)) {
        head += "Accept-Ranges: bytes\r\n";
    }
    head += slice.content_range;
    head += route_headers(route, version);
    head += "\r\n";

    // `body` is only a view into the string behind `body_owner`, so the plan carries the owner
    // along for as long as the bytes are being sent.
    ResponsePlan plan{.head = std::move(head),
                      .body_owner = version.body,
                      .body = std::string_view(*version.body).substr(slice.first, slice.size),
                      .bytes_per_second = route.bytes_per_second,
                      .close = !route.content_length || wants_close(request)};
    if (const auto* stall = fault(Fault::Kind::stall_in_body)) {
        plan.stall_in_body = BodyStall{stall->bytes, stall->stall};
    }
    if (const auto* cut = fault(Fault::Kind::cut)) {
        plan.cut_after = cut->bytes;
    }
    if (const auto* budget = fault(Fault::Kind::stall_after_sent)) {
        plan.budget =
            SharedBudget{hit.sent_under_budget, budget->bytes, budget->stall, budget->on_stall};
    }
    return plan;
}

ResponsePlan plan_route(const RouteHit& hit, const RecordedRequest& request) {
    const bool ranged = request.header("range").has_value();
    const auto* status = find_fault(hit, Fault::Kind::status, ranged);
    // A status fault replaces the whole reply, so faults on the body, such as cuts and stalls in
    // it, have no effect then. A stall before the head still applies to either kind of reply.
    auto plan = status ? bare(status->status, request) : plan_body(hit, request, ranged);
    if (const auto* stall = find_fault(hit, Fault::Kind::stall_before_head, ranged)) {
        plan.stall_before_head = stall->stall;
    }
    return plan;
}

} // namespace

ResponsePlan plan_response(const RecordedRequest& request, const std::optional<RouteHit>& hit) {
    // Tested before the route, so a POST to an unknown path gets 405 and not 404. Neither of these
    // replies looks at faults.
    if (request.method != "GET") {
        return bare(405, request, "Allow: GET\r\n");
    }
    if (!hit) {
        return bare(404, request);
    }
    return plan_route(*hit, request);
}

} // namespace velmor::testing
