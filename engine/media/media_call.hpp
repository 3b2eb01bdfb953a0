/*
 * Carries the inputs of one media download to either the HLS or the DASH path, and both answer
 * with the same result type.
 */
#pragma once

#include "engine/http/client/http_client.hpp"
#include "engine/http/client/url.hpp"
#include "engine/media/media_options.hpp"
#include "engine/shared/error.hpp"
#include "engine/shared/records.hpp"

#include <chrono>
#include <expected>
#include <filesystem>

namespace velmor::engine {

// What the HLS and DASH paths of one media download share.
struct MediaCall {
    // Held by reference, like the client below, so a call must not outlive the objects it was
    // built from.
    const MediaOptions& options;
    std::filesystem::path output;
    HttpClient& client;
    std::filesystem::path ffmpeg;
    Url url;
    std::chrono::steady_clock::time_point started;
};

using MediaResult = std::expected<TransferResult, EngineError>;

MediaResult hls_download(const MediaCall& call);
MediaResult dash_download(const MediaCall& call);

} // namespace velmor::engine
