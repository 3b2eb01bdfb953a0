/*
 * Checks which video and audio stream are picked from a stream list in the JSON form that ffprobe
 * prints. Each stream is turned into a key, the greatest key of its type wins, and its index is
 * returned. Values that cannot be read become 0 instead of raising an error, so a malformed
 * document still gives an answer.
 */
#include "engine/media/dash/dash_streams.hpp"

#include <gtest/gtest.h>

namespace velmor::engine {
namespace {

using nlohmann::json;

TEST(DashStreams, KeepsTheTallestVideoAndTheRichestAudio) {
    struct Case {
        const char* name;
        json document;
        std::optional<std::uint64_t> video;
        std::optional<std::uint64_t> audio;
    };
    // In the tags case stream 6 counts as 256000, the greater of its two values, and beats 200000;
    // the tag of stream 7 is a number and not text, so it is ignored. In the unreadable case both
    // videos have the key (0, 0), the later one wins, and its index 1.5 is read as 0. "VIDEO" does
    // not match because the type is compared with its case.
    const Case cases[] = {
        {"height decides before bitrate", json::parse(R"({"streams":[
            {"index":0,"codec_type":"video","height":720,"bit_rate":"5000000"},
            {"index":1,"codec_type":"video","height":1080,"bit_rate":"3000000"},
            {"index":2,"codec_type":"audio","bit_rate":"64000"}]})"),
         1, 2},
        {"the later of equal audio streams", json::parse(R"({"streams":[
            {"index":3,"codec_type":"audio","bit_rate":128000},
            {"index":4,"codec_type":"audio","bit_rate":"128000"}]})"),
         std::nullopt, 4},
        {"variant bitrate of the tags raises the bitrate", json::parse(R"({"streams":[
            {"index":5,"codec_type":"audio","bit_rate":"200000"},
            {"index":6,"codec_type":"audio","bit_rate":"128000","tags":{"variant_bitrate":"256000"}},
            {"index":7,"codec_type":"audio","bit_rate":"1","tags":{"variant_bitrate":900000}}]})"),
         std::nullopt, 6},
        {"unreadable numbers count as 0", json::parse(R"({"streams":[
            {"index":"8","codec_type":"video","height":"N/A","bit_rate":"-1"},
            {"index":1.5,"codec_type":"video","height":-2,"bit_rate":"1.5"},
            {"codec_type":"VIDEO","index":3},
            "not an object"]})"),
         0, std::nullopt},
        {"no stream list", json::parse(R"({"streams":{}})"), std::nullopt, std::nullopt},
        {"not an object", json::parse("[1,2]"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto streams = choose_dash_streams(c.document);
        EXPECT_EQ(streams.video, c.video) << c.name;
        EXPECT_EQ(streams.audio, c.audio) << c.name;
    }
}

TEST(DashStreams, ReadsIndexesAsUnsignedNumbersOrDecimalText) {
    EXPECT_EQ(stream_bitrate(json::parse(R"({"bit_rate":"+7"})")), 7u);
    EXPECT_EQ(stream_bitrate(json::parse(R"({"bit_rate":18446744073709551615})")),
              18446744073709551615u);
    // One more than the greatest 64-bit value gives 0; it neither wraps around nor stops at the
    // maximum.
    EXPECT_EQ(stream_bitrate(json::parse(R"({"bit_rate":"18446744073709551616"})")), 0u);
    EXPECT_EQ(video_stream_key(json::parse(R"({"height":1080,"bit_rate":"5"})")),
              StreamKey(1080, 5));
    // The audio key puts the bitrate first and leaves the height out, while the video key compares
    // height before bitrate.
    EXPECT_EQ(audio_stream_key(json::parse(R"({"height":1080,"bit_rate":"5"})")), StreamKey(5, 0));
}

} // namespace
} // namespace velmor::engine
