/*
 * Runs whole DASH downloads, in which ffmpeg fetches the pieces itself and writes one mp4, against
 * a local server. The tests follow a request from its headers to the finished file, stop one while
 * ffmpeg is waiting for a piece, and check that protected and live manifests are turned away
 * before any media is requested.
 */
#include "engine/media/media_download.hpp"
#include "tests/engine/media/media_download_fixture.hpp"
#include "tests/support/processes.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace velmor::engine {
namespace {

namespace fs = std::filesystem;
using Pieces = std::pair<std::uint64_t, std::uint64_t>;

class DashDownload : public MediaDownloadTest {};

TEST_F(DashDownload, LetsFfmpegFetchAndJoinThePresentation) {
    auto request = options("/dash/manifest.mpd", MediaVariant::dash);
    // ffmpeg and not this program asks for the media, so the headers must be passed on to it. The
    // loop at the end checks them on each request the server saw.
    request.headers = {{"Cookie", "a=1"}, {"User-Agent", "Tester"}};
    const auto result = media_download(request);
    ASSERT_TRUE(result) << result.error().alternate();
    EXPECT_TRUE(result->completed);
    EXPECT_EQ(result->path, dir / "dash.mp4");
    EXPECT_EQ(result->size, fs::file_size(dir / "dash.mp4"));
    expect_playable(dir / "dash.mp4", {"video", "audio"});
    EXPECT_FALSE(fs::exists(dir / "dash.mp4.part"));
    EXPECT_FALSE(fs::exists(dir / "dash.mp4.parts"));

    const auto reports = progress.reports();
    ASSERT_FALSE(reports.empty());
    // Pieces count media time in milliseconds here, so 4,000 is a presentation of 4 s.
    EXPECT_EQ(reports.back().pieces->second, 4'000u);
    EXPECT_EQ(reports.back().active, 1u);
    for (const auto& sent : server.requests()) {
        EXPECT_EQ(sent.header("cookie"), "a=1") << sent.target;
        EXPECT_EQ(sent.header("user-agent"), "Tester") << sent.target;
    }
}

TEST_F(DashDownload, AStopKillsFfmpegAndRemovesItsPartialFile) {
    // ffmpeg waits ten minutes for this chunk, so it cannot finish before the stop arrives.
    server.update("/dash/chunk-stream0-00004.m4s", [](testing::Route& route) {
        route.faults = {
            {.kind = testing::Fault::Kind::stall_before_head, .stall = std::chrono::minutes(10)}};
    });
    // The part path is an argument of the ffmpeg command, which makes it a handle for finding that
    // one process.
    const auto part = (dir / "dash.mp4.part").string();
    auto request = options("/dash/manifest.mpd", MediaVariant::dash);
    bool ffmpeg_ran = false;
    request.on_progress = [&ffmpeg_ran, &part, stop = request.stop](const EngineProgress&) {
        // The process list is read before the stop is set, as ffmpeg may be gone afterwards. The
        // "or" keeps an earlier sighting if another report still comes in.
        ffmpeg_ran = ffmpeg_ran || !testing::processes_with_argument(part).empty();
        stop.set();
    };
    const auto result = media_download(request);
    ASSERT_TRUE(result) << result.error().alternate();
    EXPECT_FALSE(result->completed);
    EXPECT_TRUE(ffmpeg_ran);
    // ffmpeg must have ended by the time media_download returns; a process still running could go
    // on writing to the part file.
    EXPECT_TRUE(testing::processes_with_argument(part).empty());
    EXPECT_FALSE(fs::exists(dir / "dash.mp4.part"));
    EXPECT_FALSE(fs::exists(dir / "dash.mp4"));
}

TEST_F(DashDownload, RefusesProtectedAndLivePresentations) {
    const auto manifest = testing::read_file(testing::media_fixtures() / "dash" / "manifest.mpd");
    // regex_replace changes every match, so each Representation gets a ContentProtection element
    // in front of it, inside the same parent.
    const auto protect = std::regex_replace(
        manifest, std::regex("<Representation"),
        "<ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\"/><Representation");
    const auto live =
        std::regex_replace(manifest, std::regex("type=\"static\""), "type=\"dynamic\"");
    server.route("/dash/protected.mpd", {.body = testing::make_body(protect)});
    server.route("/dash/live.mpd", {.body = testing::make_body(live)});
    // When a manifest is both protected and live, the error about protection is the one returned.
    server.route("/dash/both.mpd",
                 {.body = testing::make_body(std::regex_replace(
                      protect, std::regex("type=\"static\""), "type=\"dynamic\""))});
    const std::pair<const char*, const char*> cases[] = {
        {"/dash/protected.mpd", "هذا الفيديو محمي بنظام DRM، ولا يمكن تحميله"},
        {"/dash/live.mpd", "هذا بث حي، وتحميل البث الحي غير مدعوم بعد"},
        {"/dash/both.mpd", "هذا الفيديو محمي بنظام DRM، ولا يمكن تحميله"},
    };
    for (const auto& [path, error] : cases) {
        const auto result = media_download(options(path, MediaVariant::dash));
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().alternate(), error) << path;
    }
    EXPECT_EQ(server.request_count("/dash/init-stream0.m4s"), 0u);
    EXPECT_EQ(server.request_count(), 3u); // the manifests alone; ffprobe never ran
}

} // namespace
} // namespace velmor::engine
