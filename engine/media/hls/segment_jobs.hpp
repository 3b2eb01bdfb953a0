#pragma once

#include "engine/media/hls/hls_rewrite.hpp"
#include "engine/media/media_fetch.hpp"
#include "engine/shared/error.hpp"
#include "engine/shared/records.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace velmor::engine {

// What the fetching of an HLS download's files gives.
struct SegmentRun {
    std::uint64_t pieces_done = 0; // files in place, those found at the start included
    std::uint64_t bytes = 0;       // bytes fetched by this call
    std::optional<EngineError> failure;
};

struct SegmentJobs {
    const std::vector<MediaJob>& pending;
    std::uint64_t total = 0;
    std::uint64_t found = 0;
    std::uint64_t connections = 0;
    const ProgressCallback& on_progress;
    const std::filesystem::path& output;
};

// Fetches the pending files, at most `usable_connections` transfers at a time on worker
// threads; a finished file is flushed and renamed while the next transfer runs.
// Counting, the kept failure and the progress reports all happen on the calling thread.
SegmentRun run_segment_jobs(const FetchContext& context, const SegmentJobs& jobs);

} // namespace velmor::engine
