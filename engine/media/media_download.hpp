#pragma once

#include "engine/media/media_options.hpp"
#include "engine/shared/error.hpp"
#include "engine/shared/records.hpp"

#include <expected>

namespace velmor::engine {

// Turns an HLS playlist or a DASH manifest into one MP4 file. A stop gives a result that
// is not completed; an HLS download then keeps its work folder for the next start.
std::expected<TransferResult, EngineError> media_download(MediaOptions options);

} // namespace velmor::engine
