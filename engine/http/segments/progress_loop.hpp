#pragma once

#include "engine/http/segments/shared_download.hpp"
#include "engine/shared/records.hpp"
#include "engine/shared/resume_state.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

namespace velmor::engine {

// A progress report built from a copy of the segment table.
EngineProgress progress_snapshot(const std::filesystem::path& output,
                                 std::optional<std::uint64_t> total,
                                 const std::vector<Segment>& segments, double speed, bool ranges);

struct ProgressLoopSetup {
    // The state to save, without segments.
    SavedState state_template;
    std::filesystem::path target;
    std::uint64_t total = 0;
    ProgressCallback on_progress;
    std::chrono::milliseconds interval{500};
};

// Runs until `token` is stopped: every interval (the first at once) it copies the table and
// reports it, and every second time it syncs the partial file's data and then saves the
// copy as the resume state, so the state never claims bytes that are not on the disk. A copy
// with the same pieces as the state saved last is neither synced nor saved again.
void progress_loop(std::stop_token token, SharedDownload& shared, const ProgressLoopSetup& setup);

} // namespace velmor::engine
