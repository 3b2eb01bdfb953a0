/*
 * Picks at most one video and one audio stream from ffprobe's JSON. Both choices run through
 * best_stream_index, which filters by codec type and compares the keys made by the function it is
 * given. Members that are absent or of an unexpected type count as 0 in a key, so incomplete
 * stream data lowers a stream's rank without causing an error.
 */
#include "engine/media/dash/dash_streams.hpp"

#include "engine/shared/decimal.hpp"

#include <algorithm>

namespace velmor::engine {
namespace {

// A JSON unsigned integer, or a string of unsigned decimal text.
std::optional<std::uint64_t> unsigned_member(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end()) {
        return std::nullopt;
    }
    if (member->is_number_unsigned()) {
        return member->get<std::uint64_t>();
    }
    // The JSON parser stores non-negative integers as unsigned; this branch takes signed values,
    // as built in code, and lets negative ones fall through to nothing.
    if (member->is_number_integer() && member->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(member->get<std::int64_t>());
    }
    if (member->is_string()) {
        return parse_unsigned_decimal(member->get_ref<const std::string&>());
    }
    return std::nullopt;
}

bool has_codec_type(const nlohmann::json& stream, std::string_view codec_type) {
    // Entries that are not objects are skipped here, before their members are read.
    if (!stream.is_object()) {
        return false;
    }
    const auto type = stream.find("codec_type");
    return type != stream.end() && type->is_string() &&
           type->get_ref<const std::string&>() == codec_type;
}

} // namespace

std::uint64_t stream_bitrate(const nlohmann::json& stream) {
    const std::uint64_t bitrate = unsigned_member(stream, "bit_rate").value_or(0);
    const auto tags = stream.find("tags");
    if (tags == stream.end() || !tags->is_object()) {
        return bitrate;
    }
    const auto variant = tags->find("variant_bitrate");
    if (variant == tags->end() || !variant->is_string()) {
        return bitrate;
    }
    const auto value = parse_unsigned_decimal(variant->get_ref<const std::string&>());
    // With no "bit_rate" and a variant bitrate of "2500000" the result is 2500000; unreadable tag
    // text counts as 0 and leaves the first value in place.
    return std::max(bitrate, value.value_or(0));
}

StreamKey video_stream_key(const nlohmann::json& stream) {
    // Pairs compare by their first member and use the second only on a tie: (1080, 2000000) beats
    // (720, 5000000).
    return {unsigned_member(stream, "height").value_or(0), stream_bitrate(stream)};
}

StreamKey audio_stream_key(const nlohmann::json& stream) {
    return {stream_bitrate(stream), 0};
}

std::optional<std::uint64_t> best_stream_index(const nlohmann::json& streams,
                                               std::string_view codec_type, StreamKeyOf key) {
    // Points into the caller's array, so no stream is copied while searching.
    const nlohmann::json* best = nullptr;
    StreamKey best_key;
    for (const auto& stream : streams) {
        if (!has_codec_type(stream, codec_type)) {
            continue;
        }
        const StreamKey stream_key = key(stream);
        // Using >= rather than > lets a later stream with an equal key replace the earlier one.
        if (best == nullptr || stream_key >= best_key) {
            best = &stream;
            best_key = stream_key;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return unsigned_member(*best, "index").value_or(0);
}

DashStreams choose_dash_streams(const nlohmann::json& document) {
    // Stands in for a missing or mistyped "streams" member, so that both searches run on an empty
    // array and return nothing. It is static because only a pointer to it is kept.
    static const nlohmann::json no_streams = nlohmann::json::array();
    const nlohmann::json* streams = &no_streams;
    if (document.is_object()) {
        const auto member = document.find("streams");
        if (member != document.end() && member->is_array()) {
            streams = &*member;
        }
    }
    return {best_stream_index(*streams, "video", video_stream_key),
            best_stream_index(*streams, "audio", audio_stream_key)};
}

} // namespace velmor::engine
