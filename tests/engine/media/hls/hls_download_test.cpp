/*
 * Downloads HLS streams from the fixture's local server through media_download and checks the
 * merged MP4, the progress reports and the requests the server saw. A run reads the playlist,
 * fetches its segments into a work folder named after the target with ".parts", with a subfolder
 * such as t0 for a track, and then merges them into one file. That folder is what lets a stopped
 * or failed download go on later, so several tests look inside it or check that it is gone. Tests
 * change the server's routes before a run to slow, break or replace single files.
 */
#include "engine/media/media_download.hpp"
#include "engine/media/media_fetch.hpp"
#include "platform/file.hpp"
#include "tests/engine/media/media_download_fixture.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/stub_programs.hpp"
#include "tests/support/virtual_clock.hpp"

#include <filesystem>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmor::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Pieces = std::pair<std::uint64_t, std::uint64_t>;

class HlsDownload : public MediaDownloadTest {};

TEST_F(HlsDownload, FetchesAMediaPlaylistAndMergesItIntoOneMp4) {
    const auto result = media_download(options("/plain/index.m3u8"));
    ASSERT_TRUE(result) << result.error().alternate();
    EXPECT_TRUE(result->completed);
    EXPECT_EQ(result->path, dir / "plain.mp4");
    EXPECT_EQ(result->size, fs::file_size(dir / "plain.mp4"));
    EXPECT_GT(result->bytes, 0u);
    // Segments are counted in the progress reports, not here: pieces stays 0 although four files
    // were fetched.
    EXPECT_EQ(result->pieces, 0u);
    expect_playable(dir / "plain.mp4", {"video", "audio"});
    // After a successful merge neither the work folder nor the unfinished output may stay beside
    // the MP4.
    EXPECT_FALSE(fs::exists(dir / "plain.mp4.parts"));
    EXPECT_FALSE(fs::exists(dir / "plain.mp4.part"));

    const auto reports = progress.reports();
    ASSERT_GE(reports.size(), 2u);
    // The pair holds the files fetched and the files expected. The first report comes before any
    // of the four is complete, with all four already in flight.
    EXPECT_EQ(reports.front().pieces, Pieces(0, 4));
    EXPECT_EQ(reports.front().active, 4u);
    EXPECT_EQ(reports.back().pieces, Pieces(4, 4));
    EXPECT_EQ(reports.back().done, result->bytes);
    EXPECT_EQ(reports.back().output, dir / "plain.mp4");
}

TEST_F(HlsDownload, TakesTheRichestVariantAndItsAudioFromARedirectedMaster) {
    // The second variant wins with a bandwidth of 400000 against 200000, and its AUDIO="aud" ties
    // it to the separate audio playlist, which has to be fetched as a second track.
    server.route("/m/master.m3u8",
                 {.body = testing::make_body(
                      "#EXTM3U\n"
                      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"en\",DEFAULT=YES,"
                      "URI=\"../audio/index.m3u8\"\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=160x120\n../low/index.m3u8\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x240,AUDIO=\"aud\"\n"
                      "../high/index.m3u8\n")});
    server.route("/watch/master.m3u8", {.status = 301, .location = "/m/master.m3u8"});
    auto request = options("/watch/master.m3u8");
    // The title replaces the name otherwise taken from the address, hence Show.mp4 below.
    request.title = "Show";
    const auto result = media_download(request);
    ASSERT_TRUE(result) << result.error().alternate();
    expect_playable(dir / "Show.mp4", {"video", "audio"});
    EXPECT_EQ(server.request_count("/high/init.mp4"), 1u);
    // The variant not chosen must cost nothing: not even its playlist is requested.
    EXPECT_EQ(server.request_count("/low/index.m3u8"), 0u);
    EXPECT_EQ(server.request_count("/low/s0.ts"), 0u);
    EXPECT_EQ(progress.reports().back().pieces, Pieces(10, 10)); // 1 + 4 video, 5 audio
}

TEST_F(HlsDownload, DecryptsAnAes128Stream) {
    const auto result = media_download(options("/aes/index.m3u8"));
    ASSERT_TRUE(result) << result.error().alternate();
    expect_playable(dir / "aes.mp4", {"video", "audio"});
    // The key is requested once for the whole stream instead of once for each segment that uses
    // it.
    EXPECT_EQ(server.request_count("/aes/enc.key"), 1u);
}

TEST_F(HlsDownload, HoldsTheSharedSpeedLimit) {
    // The limiter waits on a virtual clock, so the time it made the download take is
    // exact and costs nothing: one second of the limit is in the bucket at the start,
    // every further byte is paid for.
    constexpr std::uint64_t limit = 16'000;
    const testing::VirtualClock clock;
    auto request = options("/plain/index.m3u8");
    request.limiter = std::make_shared<SpeedLimiter>(limit, clock);
    const auto start = clock.now();
    const auto result = media_download(request);
    ASSERT_TRUE(result) << result.error().alternate();
    const double taken = std::chrono::duration<double>(clock.now() - start).count();
    // For example, 160,000 bytes are worth 10 s at this limit. One second is covered by the full
    // bucket, so the clock moves 9 s, and 9 + 1 matches 160,000 / 16,000.
    const double size_over_limit = static_cast<double>(result->bytes) / limit;
    EXPECT_NEAR(taken + 1.0, size_over_limit, 0.01 * size_over_limit);
}

TEST_F(HlsDownload, AStopKeepsTheFetchedFilesAndTheNextStartFetchesOnlyTheRest) {
    for (int i = 0; i < 4; ++i) {
        // Slowed segments give the stop time to take effect before the whole stream has been
        // fetched.
        server.update("/plain/s" + std::to_string(i) + ".ts",
                      [](testing::Route& route) { route.bytes_per_second = 100'000; });
    }
    auto first = options("/plain/index.m3u8");
    // With one connection the files come one after the other, so the stop after the first finished
    // file leaves others still to fetch.
    first.connections = 1;
    // No pause between reports, so the callback learns of the first finished file without delay.
    first.timings.report_interval = std::chrono::nanoseconds(0);
    first.on_progress = [stop = first.stop](const EngineProgress& report) {
        if (report.pieces->first >= 1) {
            stop.set();
        }
    };
    const auto stopped = media_download(first);
    ASSERT_TRUE(stopped) << stopped.error().alternate();
    // Unlike a stream that cannot resume, a stopped HLS download is a success that is not
    // completed.
    EXPECT_FALSE(stopped->completed);
    const auto track = dir / "plain.mp4.parts" / "t0";
    std::vector<std::string> fetched;
    for (const auto& entry : fs::directory_iterator(track)) {
        // A segment cut off by the stop must not leave its temporary file behind; what remains
        // under a final name counts as complete.
        EXPECT_NE(entry.path().extension(), ".tmp");
        // The local playlist sits in the same folder and is not a segment.
        if (entry.path().filename() != "index.m3u8") {
            fetched.push_back(entry.path().filename().string());
        }
    }
    // The rest of the test needs a partly filled folder: with none or all four files kept, it
    // could not tell fetched segments from reused ones.
    ASSERT_FALSE(fetched.empty());
    ASSERT_LT(fetched.size(), 4u);

    std::vector<std::uint64_t> before;
    for (int i = 0; i < 4; ++i) {
        // The stop may have interrupted a segment already requested, so the second run is judged
        // by the increase in each count and not by the total.
        before.push_back(server.request_count("/plain/s" + std::to_string(i) + ".ts"));
    }
    auto again = options("/plain/index.m3u8");
    // Naming the same target and turning off the choice of a free name leads the second run to the
    // existing plain.mp4.parts; a new name would start from nothing.
    again.target = dir / "plain.mp4";
    again.pick_name = false;
    const auto resumed = media_download(again);
    ASSERT_TRUE(resumed) << resumed.error().alternate();
    EXPECT_TRUE(resumed->completed);
    for (int i = 0; i < 4; ++i) {
        // Local names are padded to five digits: s2.ts on the server is s00002.ts in the work
        // folder.
        const auto name = fmt::format("s{:05}.ts", i);
        const bool had = std::ranges::count(fetched, name) > 0;
        EXPECT_EQ(server.request_count("/plain/s" + std::to_string(i) + ".ts") - before[i],
                  had ? 0u : 1u)
            << name;
    }
    // The first run had its own callback, so this log starts with the second run. Its first report
    // already counts the kept files, for example 1 of 4 when one was kept.
    EXPECT_EQ(progress.reports().front().pieces, Pieces(fetched.size(), 4));
    expect_playable(dir / "plain.mp4", {"video", "audio"});
}

TEST_F(HlsDownload, FetchesNoMoreFilesAtOnceThanItHasConnections) {
    for (int i = 0; i < 4; ++i) {
        // Slow transfers overlap for longer, so a download that ignored the limit would need a
        // third connection.
        server.update("/plain/s" + std::to_string(i) + ".ts",
                      [](testing::Route& route) { route.bytes_per_second = 400'000; });
    }
    auto request = options("/plain/index.m3u8");
    request.connections = 2;
    const auto result = media_download(request);
    ASSERT_TRUE(result) << result.error().alternate();
    EXPECT_TRUE(result->completed);
    // Requests that never overlap by more than two share two kept-alive connections.
    EXPECT_LE(server.connections(), 2u);
}

TEST_F(HlsDownload, ASegmentThatKeepsFailingFailsTheDownloadAfterItsLastAttempt) {
    // The other segments still load, so this one file decides the outcome.
    server.route("/plain/s2.ts", {.status = 404});
    const auto result = media_download(options("/plain/index.m3u8"));
    ASSERT_FALSE(result);
    const auto url = server.url("/plain/s2.ts");
    EXPECT_EQ(result.error().alternate(),
              "توقف تحميل المقاطع، أعد المحاولة للاستئناف: تحميل " + url +
                  ": HTTP status client error (404 Not Found) for url (" + url + ")");
    // Even a 404 is tried again until the attempts are used up, and the error then names the
    // segment's address.
    EXPECT_EQ(server.request_count("/plain/s2.ts"), std::uint64_t{media_fetch_attempts});
    // The work folder has to survive the failure, since the message offers to resume; iterating a
    // missing folder would throw.
    for (const auto& entry : fs::directory_iterator(dir / "plain.mp4.parts" / "t0")) {
        EXPECT_NE(entry.path().extension(), ".tmp");
    }
}

TEST_F(HlsDownload, AStalledSegmentIsFetchedAgainFromItsFirstByte) {
    server.update("/plain/s1.ts", [](testing::Route& route) {
        // The fault applies to the first request alone. The server sends 1000 bytes and falls
        // silent for 30 s, the 500 ms stall limit set below ends that attempt, and the second
        // request gets the segment whole.
        route.faults = {{.kind = testing::Fault::Kind::stall_in_body,
                         .bytes = 1000,
                         .stall = std::chrono::seconds(30),
                         .to_request = 1}};
    });
    auto request = options("/plain/index.m3u8");
    request.timings.stall = std::chrono::milliseconds(500);
    const auto result = media_download(request);
    ASSERT_TRUE(result) << result.error().alternate();
    EXPECT_EQ(server.request_count("/plain/s1.ts"), 2u);
    expect_playable(dir / "plain.mp4", {"video", "audio"});
}

TEST_F(HlsDownload, RefusesWhatItCannotDownload) {
    // Without an #EXT-X-ENDLIST line a playlist may still grow, which marks the stream as live.
    server.route("/live.m3u8", {.body = testing::make_body("#EXTM3U\n#EXTINF:1,\n/plain/s0.ts\n")});
    server.route("/stall.m3u8", {.body = testing::make_body("#EXTM3U\n"),
                                 .faults = {{.kind = testing::Fault::Kind::stall_before_head,
                                             .stall = std::chrono::seconds(30)}}});
    // 33 << 20 is 34,603,008 bytes, exactly 1 MiB over the limit of 32 MiB named in the error.
    server.route("/huge.m3u8", {.body = testing::make_body(std::string(33 << 20, '#'))});
    // A playlist from the network must not be able to pull in local files, so the scheme is
    // checked for segment addresses as well as for the address given by the caller.
    server.route("/local.m3u8",
                 {.body = testing::make_body("#EXTINF:1,\nfile:///etc/passwd\n#EXT-X-ENDLIST\n")});
    struct Case {
        std::string url;
        std::string error;
    };
    const Case cases[] = {
        {server.url("/live.m3u8"), "هذا بث حي، وتحميل البث الحي غير مدعوم بعد"},
        {server.url("/stall.m3u8"), "قراءة قائمة HLS: توقف الاتصال"},
        {server.url("/huge.m3u8"), "قراءة قائمة HLS: ملف القائمة أكبر من 32 MiB"},
        {server.url("/local.m3u8"), "Unsupported URL scheme"},
        {"file:///etc/passwd.m3u8", "Unsupported URL scheme"},
    };
    for (const auto& c : cases) {
        // The path given here is a placeholder: the address is replaced on the next line because
        // one case does not point to the server at all.
        auto request = options("/");
        request.url = c.url;
        // Needed for the stalled playlist, which would otherwise hold up the test until the
        // server's 30 s are over.
        request.timings.stall = std::chrono::milliseconds(500);
        const auto result = media_download(request);
        ASSERT_FALSE(result) << c.url;
        EXPECT_EQ(result.error().alternate(), c.error) << c.url;
    }
}

// A title that reads like an attribute list with a URI key is still a title: its segment
// stays in the local playlist, so the merged file is as long as the stream.
TEST_F(HlsDownload, KeepsASegmentWhoseTitleLooksLikeAUri) {
    auto playlist = testing::read_file(testing::media_fixtures() / "plain" / "index.m3u8");
    const auto first = playlist.find("#EXTINF:");
    ASSERT_NE(first, std::string::npos);
    // The text goes right after the comma that ends the duration, where the title begins. A line
    // "#EXTINF:2," would become "#EXTINF:2,source=cam, URI=none".
    playlist.insert(playlist.find(',', first) + 1, "source=cam, URI=none");
    // Served from the same folder as the original, so relative segment addresses still lead to the
    // same files. The output is again plain.mp4, as the name follows the folder and not the
    // playlist.
    server.route("/plain/titled.m3u8", {.body = testing::make_body(playlist)});
    const auto result = media_download(options("/plain/titled.m3u8"));
    ASSERT_TRUE(result) << result.error().alternate();
    EXPECT_TRUE(result->completed);
    expect_playable(dir / "plain.mp4", {"video", "audio"});
}

// A try that ends before any file was fetched takes away the work folder it made, so the
// next try finds the name free again instead of numbering a new one.
TEST_F(HlsDownload, ATryThatFetchedNothingLeavesNoWorkFolder) {
    // SAMPLE-AES is refused while the playlist is being read, before any segment is requested.
    server.route("/drm/index.m3u8",
                 {.body = testing::make_body("#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n"
                                             "#EXTINF:1,\ns0.ts\n#EXT-X-ENDLIST\n")});
    server.route("/gone/index.m3u8",
                 {.body = testing::make_body("#EXTM3U\n#EXTINF:1,\ns0.ts\n#EXT-X-ENDLIST\n")});
    struct Case {
        const char* name;
        const char* path;
        bool stopped;
    };
    const Case cases[] = {
        {"a refused playlist", "/drm/index.m3u8", false},
        {"a segment that never comes", "/gone/index.m3u8", false},
        {"a stop before the first fetch", "/plain/index.m3u8", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second try runs in the state the first one left, so leftovers of either show up in
        // the check after the loop.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto request = options(c.path);
            if (c.stopped) {
                request.stop.set();
            }
            const auto result = media_download(request);
            // A stop set in advance returns a value with completed false, while the other two
            // cases return an error.
            EXPECT_EQ(result.has_value(), c.stopped);
            EXPECT_FALSE(result && result->completed);
        }
        // The cases share one directory, so it has to be empty after each of them, work folders
        // and partial files included.
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

TEST_F(HlsDownload, WithoutFfmpegFailsBeforeFetchingAnything) {
    testing::StubPrograms empty_path;
    // Both places a tool could be found through the environment are closed off, and the guards
    // keep them so until the test returns.
    const testing::ScopedEnvironment no_tool_folder("VELMOR_FFMPEG_DIR", std::nullopt);
    const auto result = media_download(options("/plain/index.m3u8", MediaVariant::dash));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().alternate(),
              "لم يُعثر على ffmpeg. فعّل ميزة الفيديو أو ثبّت FFmpeg من حزم النظام");
    // The tool is looked up before the first request, so a missing ffmpeg is reported without
    // loading even the playlist.
    EXPECT_EQ(server.request_count(), 0u);
}

} // namespace
} // namespace velmor::engine
