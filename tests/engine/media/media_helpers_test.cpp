/*
 * Checks two pure helpers with tables: one tells HLS, DASH and plain files apart by address, the
 * other reads a presentation's length in milliseconds from a DASH manifest's text. Both take
 * malformed input, which gives the plain file kind in the first and no value or zero in the
 * second.
 */
#include "engine/media/dash/dash_duration.hpp"
#include "engine/media/media_kind.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace velmor::engine {
namespace {

TEST(MediaKindOfUrl, ReadsTheKindFromThePathAlone) {
    struct Case {
        const char* url;
        MediaKind kind;
    };
    // The extension is matched without regard to case, and a query or fragment does not count:
    // master.M3U8?token=a.mpd is HLS. Text that is not a full address counts as a file, whatever
    // its ending.
    const Case cases[] = {
        {"https://h.example/v/master.M3U8?token=a.mpd", MediaKind::hls},
        {"http://h.example/v/manifest.mpd", MediaKind::dash},
        {"http://h.example/v/manifest.MpD#x.m3u8", MediaKind::dash},
        {"http://h.example/v/playlist.m3u", MediaKind::file},
        {"http://h.example/v/master.m3u8/", MediaKind::file},
        {"http://h.example/get?file=a.m3u8", MediaKind::file},
        {"not a url at all.m3u8", MediaKind::file},
        {"/relative/path.m3u8", MediaKind::file},
        {"", MediaKind::file},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(media_kind_of_url(c.url), c.kind) << c.url;
    }
    EXPECT_EQ(media_kind_name(MediaKind::hls), "hls");
    EXPECT_EQ(media_kind_name(MediaKind::dash), "dash");
    EXPECT_EQ(media_kind_name(MediaKind::file), "file");
}

TEST(DashDurationMs, ReadsHoursMinutesAndSeconds) {
    struct Case {
        std::string manifest;
        std::optional<std::uint64_t> ms;
    };
    const auto mpd = [](const char* value) {
        return std::string("<MPD type=\"static\" mediaPresentationDuration=\"") + value +
               "\" minBufferTime=\"PT2S\">";
    };
    // The first row adds 3,600,000, 120,000 and 3,500 to 3,723,500. A negative total becomes 0 and
    // a huge one stops at the largest value. A unit without a number gives no value, while PT
    // alone gives 0. The first of two attributes wins.
    const Case cases[] = {
        {mpd("PT1H2M3.5S"), 3'723'500},
        {mpd("PT0.25S"), 250},
        {mpd("PT90M"), 5'400'000},
        {mpd("PT1H30"), 3'600'000}, // the trailing number has no unit
        {mpd("PT"), 0},
        {mpd("PT1h"), 0}, // only upper-case units count
        {mpd("PT-5S"), 0},
        {mpd("PT1e30H"), std::numeric_limits<std::uint64_t>::max()},
        {mpd("PTM"), std::nullopt},
        {mpd("PT1.2.3S"), std::nullopt},
        {mpd("P0DT1H"), std::nullopt},
        {mpd("P"), std::nullopt},
        {"<MPD mediaPresentationDuration='PT5S'>", std::nullopt},
        {"<MPD mediaPresentationDuration=\"PT5S", std::nullopt},
        {"<MPD>", std::nullopt},
        {"<MPD mediaPresentationDuration=\"PT2S\"><X mediaPresentationDuration=\"PT9S\"", 2'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dash_duration_ms(c.manifest), c.ms) << c.manifest;
    }
}

} // namespace
} // namespace velmor::engine
