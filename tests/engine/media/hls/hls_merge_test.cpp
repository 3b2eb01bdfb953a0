/*
 * Runs merge_hls_tracks with the ffmpeg that find_tool returns and checks three endings: a joined
 * file, a stop and a failure. Each test builds a track folder in its own temporary directory,
 * passes the path of its index.m3u8 to the merge and then examines the result or the disk. Two
 * tests get their folder from local_track, which sends the fixture through rewrite_media_playlist,
 * so they also rely on the rewriter's text and job list.
 */
#include "engine/media/ffmpeg/find_tool.hpp"
#include "engine/media/hls/hls_merge.hpp"
#include "engine/media/hls/hls_rewrite.hpp"
#include "platform/file.hpp"
#include "tests/support/media_fixtures.hpp"
#include "tests/support/processes.hpp"
#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace velmor::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// The fixture's plain stream as a fetched track folder whose segments end in ".bin".
fs::path local_track(const fs::path& folder) {
    const auto source = testing::media_fixtures() / "plain";
    // The fixture's files end in ".ts", so the playlist text is changed before the rewrite to make
    // the segment addresses, and the local names made from them, end in ".bin".
    const auto text =
        std::regex_replace(testing::read_file(source / "index.m3u8"), std::regex("\\.ts"), ".bin");
    const auto local = rewrite_media_playlist(text, *Url::parse("http://h/v/index.m3u8"), folder);
    EXPECT_TRUE(local);
    fs::create_directories(folder);
    for (const auto& job : local->jobs) {
        const auto name = job.url.substr(job.url.rfind('/') + 1);
        fs::copy_file(source / std::regex_replace(name, std::regex("\\.bin"), ".ts"), job.path);
    }
    (void)platform::write_file_atomically(folder / "index.m3u8", local->text);
    return folder / "index.m3u8";
}

TEST(HlsMerge, JoinsLocalSegmentsWithAnyExtensionIntoOneMp4) {
    testing::TempDir dir;
    const auto playlist = local_track(dir / "v.mp4.parts" / "t0");
    const auto merged =
        merge_hls_tracks(find_tool("ffmpeg").value(), {playlist}, dir / "v.mp4.part", {});
    ASSERT_TRUE(merged) << merged.error().alternate();
    EXPECT_EQ(*merged, MergeOutcome::merged);
    const auto info = testing::probe_media(dir / "v.mp4.part");
    EXPECT_NEAR(info.duration, testing::fixture_seconds, 0.3);
    EXPECT_THAT(info.streams, ElementsAre("video", "audio"));
}

// ffmpeg waits on a segment that is a named pipe nobody writes to, so it runs until the
// stop, which comes once its process is there.
TEST(HlsMerge, AStopKillsFfmpegAndRemovesThePartialFile) {
    testing::TempDir dir;
    const auto track = dir / "v.mp4.parts" / "t0";
    fs::create_directories(track);
    ASSERT_EQ(mkfifo((track / "s00000.ts").c_str(), 0600), 0);
    testing::write_file(track / "index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n"
                                              "s00000.ts\n#EXT-X-ENDLIST\n");
    // The file exists before the merge starts, so its absence at the end shows a removal even if
    // ffmpeg wrote nothing.
    const auto part = dir / "v.mp4.part";
    (void)platform::write_file_atomically(part, "old");
    StopFlag stop;
    // The merge blocks this thread, so another one sets the stop. It sets it even when the
    // expectation fails, which lets the merge return.
    std::jthread stopper([&] {
        EXPECT_TRUE(testing::wait_for_process_with_argument(part.string()));
        stop.set();
    });
    const auto merged =
        merge_hls_tracks(find_tool("ffmpeg").value(), {track / "index.m3u8"}, part, stop);
    stopper.join();
    // A stop is an outcome and not an error, so the result still holds a value.
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, MergeOutcome::stopped);
    EXPECT_TRUE(testing::processes_with_argument(part.string()).empty());
    EXPECT_FALSE(fs::exists(part));
}

TEST(HlsMerge, FailsWithFfmpegsOwnWords) {
    testing::TempDir dir;
    const auto playlist = local_track(dir / "t0");
    (void)platform::write_file_atomically(dir / "t0" / "index.m3u8",
                                          "#EXTM3U\n#EXTINF:1,\ns00009.bin\n#EXT-X-ENDLIST\n");
    const auto merged =
        merge_hls_tracks(find_tool("ffmpeg").value(), {playlist}, dir / "v.mp4.part", {});
    ASSERT_FALSE(merged);
    // ElementsAre with one matcher also requires the error to have exactly one link.
    EXPECT_THAT(merged.error().links(),
                ElementsAre(::testing::HasSubstr("Invalid data found when processing input")));
}

} // namespace
} // namespace velmor::engine
