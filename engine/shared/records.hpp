#pragma once

#include "engine/shared/connection_count.hpp"
#include "engine/shared/limiter.hpp"
#include "engine/shared/stop_flag.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace velmor::engine {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::uint64_t smallest_piece = 64 * 1024;

// One progress report of a running download.
struct EngineProgress {
    std::optional<std::uint64_t> total;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> pieces;
    std::filesystem::path output;
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> segments;
    std::uint64_t done = 0;
    double speed = 0.0;
    std::uint64_t active = 0;
    bool ranges = false;
};

// Called from any thread, never concurrently for one download; must not block long.
using ProgressCallback = std::function<void(const EngineProgress&)>;

// Time constants of an HTTP download; tests shorten them.
struct HttpTimings {
    std::chrono::milliseconds connect_timeout{15'000};
    // The progress task wakes this often and saves the resume state every second wake.
    std::chrono::milliseconds progress_interval{500};
    // The pause after a failed piece request, doubled per attempt up to 16 times.
    std::chrono::milliseconds retry_backoff{500};
    std::chrono::milliseconds stream_report_interval{500};
    // The longest that received bytes of a piece wait in memory before they are written.
    std::chrono::milliseconds write_delay{250};
};

// One HTTP download request.
struct DownloadOptions {
    std::string url;
    HeaderList headers;
    std::optional<std::filesystem::path> target;
    std::chrono::nanoseconds stall_timeout = std::chrono::seconds(20);
    StopFlag stop;
    std::uint64_t connections = 1;
    std::uint64_t min_piece = 1024 * 1024;
    ProgressCallback on_progress;
    std::shared_ptr<SpeedLimiter> limiter;
    std::uint32_t max_retries = 8;
    bool overwrite = false;
    bool pick_name = false;
    HttpTimings timings{};

    std::uint64_t effective_connections() const { return usable_connections(connections); }
    std::uint64_t effective_min_piece() const { return std::max(min_piece, smallest_piece); }
};

// The result of a call that did not fail.
struct TransferResult {
    std::optional<std::uint64_t> size;
    std::filesystem::path path;
    std::uint64_t bytes = 0;
    double elapsed_secs = 0.0;
    double avg_speed = 0.0;
    std::uint64_t pieces = 0;
    bool completed = false;
    bool resumed = false;
    bool ranged = false;
};

struct TransferFlags {
    bool completed = false;
    bool resumed = false;
    bool ranged = false;
};

TransferResult transfer_result_http(std::filesystem::path path, TransferFlags flags,
                                    std::optional<std::uint64_t> size, std::uint64_t bytes,
                                    std::chrono::steady_clock::time_point started,
                                    std::uint64_t pieces);

} // namespace velmor::engine
