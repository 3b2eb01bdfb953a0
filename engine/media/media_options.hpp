#pragma once

#include "engine/http/client/http_client.hpp"
#include "engine/shared/limiter.hpp"
#include "engine/shared/records.hpp"
#include "engine/shared/stop_flag.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velmor::engine {

enum class MediaVariant { hls, dash };

// The waits of a media download; tests shorten them.
struct MediaTimings {
    // The longest wait for the head or the next chunk of an answer.
    std::chrono::nanoseconds stall = std::chrono::seconds(20);
    // Doubled before each further attempt of a file: 800, 1,600, 3,200, 6,400 ms.
    std::chrono::nanoseconds retry_base = std::chrono::milliseconds(400);
    std::chrono::nanoseconds report_interval = std::chrono::milliseconds(300);
    std::chrono::nanoseconds speed_window = std::chrono::seconds(2);
    HttpClientTimings http;
};

// One media download request: an HLS playlist or a DASH manifest made into one MP4 file.
struct MediaOptions {
    std::string url;
    std::filesystem::path target;
    HeaderList headers;
    std::optional<std::string> title;
    StopFlag stop;
    std::uint64_t connections = 1;
    ProgressCallback on_progress;
    std::shared_ptr<SpeedLimiter> limiter;
    MediaVariant variant = MediaVariant::hls;
    bool pick_name = false;
    MediaTimings timings;
};

} // namespace velmor::engine
