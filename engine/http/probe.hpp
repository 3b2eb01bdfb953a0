#pragma once

#include "engine/http/client/content_range.hpp"
#include "engine/http/client/http_client.hpp"
#include "engine/shared/error.hpp"
#include "engine/shared/records.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace velmor::engine {

// What the first request of a download learned; its answer's body is not read yet.
struct ProbeResult {
    std::optional<std::uint64_t> total;
    bool ranges = false;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    // The chosen file name, sanitised.
    std::string name;
    std::unique_ptr<HttpResponse> response;
    // The Content-Range of a 206 answer, when readable.
    std::optional<ContentRange> range;

    // The body holds the file from its first byte (a 206 must say so).
    bool starts_at_zero() const;
};

// Sends GET with "Range: bytes=0-" and reads what the answer's head tells. The wait for
// the head is bounded by the stall time-out and ends early when `stop` is set.
std::expected<ProbeResult, EngineError>
probe_server(HttpClient& client, const DownloadOptions& options, const StopFlag& stop);

} // namespace velmor::engine
