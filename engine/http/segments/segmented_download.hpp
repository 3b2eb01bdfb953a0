#pragma once

#include "engine/http/client/http_client.hpp"
#include "engine/http/probe.hpp"
#include "engine/shared/error.hpp"
#include "engine/shared/records.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>

namespace velmor::engine {

struct SegmentedSetup {
    std::filesystem::path target;
    std::shared_ptr<HttpClient> client;
    // The target's name was just picked as free.
    bool picked_name = false;
    std::chrono::steady_clock::time_point started;
};

// Fetches the file in pieces over several connections into a preallocated ".part", resuming
// from a matching saved state. Completes by moving the ".part" to the target; a stop saves the
// state and gives an incomplete result.
std::expected<TransferResult, EngineError>
segmented_download(ProbeResult probe, const SegmentedSetup& setup, const DownloadOptions& options);

} // namespace velmor::engine
