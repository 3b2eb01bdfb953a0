#pragma once

#include "engine/http/client/http_client.hpp"
#include "engine/shared/error.hpp"
#include "engine/shared/records.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

namespace velmor::engine {

struct StreamSetup {
    std::filesystem::path target;
    // The size the probe found, if any.
    std::optional<std::uint64_t> total;
    // The exact body length of a ranged answer with a known last byte.
    std::optional<std::uint64_t> exact_length;
    // The target's name was just picked as free.
    bool picked_name = false;
    std::chrono::steady_clock::time_point started;
};

// Reads one answer to its end into the target's ".part" and moves it to the target. A stop
// or a failure deletes the partial file, since nothing can continue from it.
std::expected<TransferResult, EngineError> single_stream_download(HttpResponse& response,
                                                                  const StreamSetup& setup,
                                                                  const DownloadOptions& options);

} // namespace velmor::engine
