#pragma once

#include "engine/http/client/http_client.hpp"
#include "engine/http/segments/shared_download.hpp"
#include "engine/shared/error.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmor::engine {

// How reading one answer into a piece ended.
struct BodyOutcome {
    enum class Kind {
        done,    // the piece's pos reached its end
        ended,   // the body ended before that
        failed,  // see `error`
        stopped, // the stop flag was seen
    };
    Kind kind = Kind::done;
    // Bytes of this answer written into the file.
    std::uint64_t delivered = 0;
    std::optional<EngineError> error;
};

// Reads `response` into the piece at `index`, which the caller owns, up to the piece's end
// as it stands at each chunk (another worker may split it meanwhile).
BodyOutcome segment_body_loop(SharedDownload& shared, std::size_t index, HttpResponse& response);

} // namespace velmor::engine
