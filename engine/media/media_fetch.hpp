#pragma once

#include "engine/http/client/http_client.hpp"
#include "engine/media/hls/hls_rewrite.hpp"
#include "engine/media/media_options.hpp"
#include "engine/shared/error.hpp"
#include "engine/shared/limiter.hpp"
#include "engine/shared/stop_flag.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <semaphore>

namespace velmor::engine {

inline constexpr int media_fetch_attempts = 5;

// The end of one file's fetch.
struct SegmentOutcome {
    enum class Kind { done, stopped, failed };
    Kind kind = Kind::stopped;
    std::uint64_t bytes = 0;            // done: the bytes of the successful attempt
    std::optional<EngineError> failure; // failed: "تحميل <address>" over the last cause
};

// Where a file is written while it is fetched: its extension replaced by "tmp".
std::filesystem::path fetch_temporary_path(const std::filesystem::path& path);

// What every fetch of one HLS download shares.
struct FetchContext {
    HttpClient& client;
    StopFlag stop;
    StopFlag abort; // set by the first failure, so that the others stop
    SpeedLimiter* limiter = nullptr;
    const MediaTimings& timings;
    // Bounds the requests and bodies in flight; a finished body's flush and rename run
    // outside it, so that the next transfer need not wait for the disk.
    std::counting_semaphore<>* transfers = nullptr;
};

// Fetches one file whole into its temporary file and renames it into place, trying up
// to five times with growing pauses.
SegmentOutcome media_fetch_to_file(const FetchContext& context, const MediaJob& job);

} // namespace velmor::engine
