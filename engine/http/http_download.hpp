#pragma once

#include "engine/shared/error.hpp"
#include "engine/shared/records.hpp"

#include <expected>

namespace velmor::engine {

// Downloads one HTTP(S) file: over several ranged connections into a resumable partial
// file when the server serves ranges and tells the size, else as one stream. Runs on the
// caller's thread and ends early, keeping what can be resumed, once `options.stop` is set.
std::expected<TransferResult, EngineError> http_download(DownloadOptions options);

} // namespace velmor::engine
