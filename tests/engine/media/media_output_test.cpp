/*
 * Checks where a media download puts its files: the output path from title and address, the part
 * file and work folder beside it, a free name when one is taken, and the temporary path of a
 * single fetch. The tests use temporary folders because names depend on what exists on disk.
 */
#include "engine/media/media_fetch.hpp"
#include "engine/media/media_output.hpp"
#include "platform/file.hpp"
#include "tests/support/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace velmor::engine {
namespace {

namespace fs = std::filesystem;

TEST(MediaOutputPath, NamesTheFileInsideAFolder) {
    testing::TempDir dir;
    struct Case {
        std::optional<std::string> title;
        const char* url;
        std::string name;
    };
    const std::string long_title(200, 'x');
    // A blank or missing title falls back to the folder before the playlist's name, so
    // /show/ep1/index.m3u8 gives ep1. Titles are trimmed, ":" and "?" become "_", and 200
    // characters are cut to 120 before ".mp4" is added.
    const Case cases[] = {
        {"   ", "http://h/show/ep1/index.m3u8", "ep1.mp4"},
        {std::nullopt, "http://h/index.m3u8", "video.mp4"},
        {std::nullopt, "http://h/a%20b/index.m3u8", "a%20b.mp4"},
        {std::nullopt, "http://h//index.m3u8", "download.bin.mp4"},
        {std::nullopt, "not a url", "video.mp4"},
        {"Clip: part 1?", "http://h/x/y/index.m3u8", "Clip_ part 1_.mp4"},
        {"film.mp4", "http://h/x/index.m3u8", "film.mp4.mp4"},
        {" \u0641\u064a\u0644\u0645 ", "http://h/x/index.m3u8", "\u0641\u064a\u0644\u0645.mp4"},
        {long_title, "http://h/x/index.m3u8", std::string(120, 'x') + ".mp4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(media_output_path(dir.path(), c.title, c.url), dir / c.name) << c.url;
    }
    // This target is not an existing folder, so it is used as it stands and the title is ignored.
    EXPECT_EQ(media_output_path(dir / "film.ts", "t", "http://h/a/b.m3u8"), dir / "film.ts");
    EXPECT_EQ(part_path_of(dir / "v.mp4"), dir / "v.mp4.part");
    EXPECT_EQ(parts_dir_of(dir / "v.mp4"), dir / "v.mp4.parts");
}

TEST(PickMediaName, PassesOverNamesWhoseFilesOrWorkFolderExist) {
    testing::TempDir dir;
    (void)platform::write_file_atomically(dir / "clip.mp4", "x");
    fs::create_directory(dir / "clip (1).mp4.parts");
    (void)platform::write_file_atomically(dir / "clip (2).mp4.part", "x");
    EXPECT_EQ(pick_media_name(dir / "clip.mp4").output, dir / "clip (3).mp4");

    // No new.mp4 exists here; the work folder alone is enough to pass over the name.
    fs::create_directory(dir / "new.mp4.parts");
    EXPECT_EQ(pick_media_name(dir / "new.mp4").output, dir / "new (1).mp4");
}

TEST(PickMediaName, TwoDownloadsRunningAtOnceGetTwoNames) {
    testing::TempDir dir;
    const auto first = pick_media_name(dir / "clip.mp4");
    // The test creates no file between the calls, so the second name differs because of the first
    // call.
    const auto second = pick_media_name(dir / "clip.mp4");
    EXPECT_EQ(first.output, dir / "clip.mp4");
    EXPECT_EQ(second.output, dir / "clip (1).mp4");
}

TEST(FetchTemporaryPath, ReplacesTheExtensionWithoutEverNamingTheFileItself) {
    EXPECT_EQ(fetch_temporary_path("/w/t0/s00007.ts"), "/w/t0/s00007.tmp");
    EXPECT_EQ(fetch_temporary_path("/w/t0/key0.key"), "/w/t0/key0.tmp");
    EXPECT_EQ(fetch_temporary_path("/w/t0/s00001."), "/w/t0/s00001.tmp");
    // Replacing .tmp with .tmp would give the same path, so the ending is added instead.
    EXPECT_EQ(fetch_temporary_path("/w/t0/s00002.tmp"), "/w/t0/s00002.tmp.tmp");
}

} // namespace
} // namespace velmor::engine
