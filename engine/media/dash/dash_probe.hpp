#pragma once

#include "engine/media/dash/dash_streams.hpp"
#include "engine/media/ffmpeg/ffmpeg_args.hpp"
#include "engine/shared/error.hpp"
#include "engine/shared/stop_flag.hpp"

#include <expected>
#include <optional>
#include <string>

namespace velmor::engine {

// Asks ffprobe which streams of the presentation at `address` to keep. Nothing when the
// download was stopped meanwhile (ffprobe is then killed).
std::expected<std::optional<DashStreams>, EngineError>
probe_dash_streams(const std::string& address, const FfmpegHttpArgs& http, const StopFlag& stop);

} // namespace velmor::engine
