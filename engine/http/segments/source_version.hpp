#pragma once

#include "engine/http/client/content_range.hpp"
#include "engine/http/client/http_client.hpp"
#include "engine/shared/error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velmor::engine {

// The version of the file a segmented download started from, as its probe saw it.
struct SourceVersion {
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::uint64_t total = 0;
};

// What tells a piece answer from another version of the file: an ETag or Last-Modified
// other than the probe's (where both answers carry one), or another complete length in
// its Content-Range. Nothing when the answer matches.
std::optional<EngineError> source_change(const SourceVersion& source, const HttpResponse& answer,
                                         const std::optional<ContentRange>& range);

} // namespace velmor::engine
