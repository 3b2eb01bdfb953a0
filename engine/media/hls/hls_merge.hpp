#pragma once

#include "engine/media/ffmpeg/ffmpeg_args.hpp"
#include "engine/shared/error.hpp"
#include "engine/shared/stop_flag.hpp"

#include <expected>
#include <filesystem>
#include <vector>

namespace velmor::engine {

// What the HLS reader of the ffmpeg at `ffmpeg` understands; asked once per path.
HlsReaderOptions hls_reader_options(const std::filesystem::path& ffmpeg);

// Starts asking `hls_reader_options` in the background, so that its ffmpeg run overlaps
// the fetching; the merge then waits for the answer only if it is not there yet.
void learn_hls_reader_options(const std::filesystem::path& ffmpeg);

enum class MergeOutcome { merged, stopped };

// Joins the local playlists (video first) into one MP4 file at `part`. A stop kills
// ffmpeg and removes `part`.
std::expected<MergeOutcome, EngineError>
merge_hls_tracks(const std::filesystem::path& ffmpeg,
                 const std::vector<std::filesystem::path>& playlists,
                 const std::filesystem::path& part, const StopFlag& stop);

} // namespace velmor::engine
