#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace velmor::engine {

// The streams of a DASH presentation that ffmpeg keeps.
struct DashStreams {
    std::optional<std::uint64_t> video;
    std::optional<std::uint64_t> audio;
};

using StreamKey = std::pair<std::uint64_t, std::uint64_t>;
using StreamKeyOf = StreamKey (*)(const nlohmann::json& stream);

// (height, bitrate): the tallest video, then the richest.
StreamKey video_stream_key(const nlohmann::json& stream);
// (bitrate, 0).
StreamKey audio_stream_key(const nlohmann::json& stream);
// "bit_rate", raised to the variant bitrate of its tags when that is higher.
std::uint64_t stream_bitrate(const nlohmann::json& stream);

// The "index" of the stream of `codec_type` with the greatest key (the last of equals).
std::optional<std::uint64_t> best_stream_index(const nlohmann::json& streams,
                                               std::string_view codec_type, StreamKeyOf key);

// The choice from ffprobe's "-show_streams -of json" output document.
DashStreams choose_dash_streams(const nlohmann::json& document);

} // namespace velmor::engine
