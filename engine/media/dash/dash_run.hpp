#pragma once

#include "engine/media/dash/dash_streams.hpp"
#include "engine/media/ffmpeg/ffmpeg_args.hpp"
#include "engine/shared/error.hpp"
#include "engine/shared/records.hpp"
#include "engine/shared/stop_flag.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::engine {

// Follows the key=value lines that "ffmpeg -progress" writes and turns each finished
// block into a progress report.
class DashProgress {
  public:
    using Clock = std::chrono::steady_clock;

    DashProgress(std::uint64_t length_ms, std::filesystem::path output, Clock::time_point started)
        : length_ms_(length_ms), output_(std::move(output)), last_report_(started) {}

    // A report when the line ends a block ("progress=…"), nothing otherwise.
    std::optional<EngineProgress> handle_line(std::string_view line, Clock::time_point now);

    std::uint64_t output_size() const { return output_size_; }

  private:
    EngineProgress report(Clock::time_point now);

    std::uint64_t length_ms_;
    std::filesystem::path output_;
    std::uint64_t media_time_ms_ = 0;
    std::uint64_t output_size_ = 0;
    Clock::time_point last_report_;
    std::uint64_t size_at_report_ = 0;
};

struct DashRunRequest {
    std::filesystem::path ffmpeg;
    std::string address;
    FfmpegHttpArgs http;
    DashStreams streams;
    std::filesystem::path part;
    std::uint64_t length_ms = 0;
    std::filesystem::path output;
    StopFlag stop;
    ProgressCallback on_progress;
};

struct DashRunOutcome {
    bool finished = false; // false: stopped, ffmpeg killed and the ".part" file removed
    std::uint64_t bytes = 0;
};

// Lets ffmpeg fetch and join the presentation into `part`, reporting its progress.
std::expected<DashRunOutcome, EngineError> run_dash_ffmpeg(const DashRunRequest& request);

} // namespace velmor::engine
