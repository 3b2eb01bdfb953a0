#pragma once

#include "engine/http/client/http_client.hpp"
#include "engine/http/segments/segment_table.hpp"
#include "engine/http/segments/source_version.hpp"
#include "engine/shared/limiter.hpp"
#include "engine/shared/stop_flag.hpp"
#include "platform/file.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace velmor::engine {

// What the driver, the workers and the progress task of one segmented download share.
struct SharedDownload {
    std::string url;
    std::chrono::nanoseconds stall_timeout;
    std::shared_ptr<HttpClient> client;
    StopFlag stop;
    // The partial file, written only at explicit offsets, one write at a time.
    platform::File file;
    std::mutex write_mutex{};
    // The longest that received bytes wait in memory before they are written.
    std::chrono::milliseconds write_delay;
    SegmentTable table;
    std::shared_ptr<SpeedLimiter> limiter;
    std::uint32_t max_retries = 0;
    std::chrono::milliseconds retry_backoff;
    // What the download started from; every piece answer must match it.
    SourceVersion source;
    // Set by a worker that met a piece of another version of the file.
    std::atomic<bool> source_changed{false};
};

} // namespace velmor::engine
