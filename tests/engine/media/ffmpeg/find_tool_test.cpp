/*
 * Checks where ffmpeg and ffprobe are looked for and which directory entries count as a program.
 * The first test lays out real files, folders and a link in a temporary directory, points
 * VELMOR_FFMPEG_DIR and PATH at them and calls find_tool; the second checks the folder order that
 * tool_search_folders returns. Both variables are replaced through scoped guards, so they must
 * stay alive during the call under test.
 */
#include "engine/media/ffmpeg/find_tool.hpp"
#include "platform/file.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace velmor::engine {
namespace {

namespace fs = std::filesystem;

fs::path make_file(const fs::path& path, fs::perms permissions) {
    fs::create_directories(path.parent_path());
    (void)platform::write_file_atomically(path, "#!/bin/sh\n");
    // Set after writing, so the file ends up with exactly these permissions whatever it was
    // created with.
    fs::permissions(path, permissions);
    return path;
}

fs::path make_tool(const fs::path& path) {
    return make_file(path, fs::perms::owner_all);
}

TEST(FindTool, SearchesTheToolFolderThenPath) {
    testing::TempDir dir;
    const auto in_tool_dir = make_tool(dir / "tools" / "ffmpeg");
    const auto in_path = make_tool(dir / "bin" / "ffprobe");
    // Two decoys bear the right name: this file has no execute permission, and the next line makes
    // a folder called ffprobe.
    make_file(dir / "plain" / "ffprobe", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(dir / "folder" / "ffprobe");
    const auto linked = make_tool(dir / "target" / "ffmpeg");
    fs::create_directories(dir / "links");
    fs::create_symlink(linked, dir / "links" / "ffmpeg");

    struct Case {
        const char* name;
        std::optional<std::string> tool_dir;
        std::string path;
        const char* tool;
        std::optional<fs::path> found;
    };
    const std::string d = dir.path().string();
    // In the third case the double colon adds an empty PATH entry, which has to be passed over
    // like the decoys. In the fourth the expected path is the link itself, not the file it points
    // to.
    const Case cases[] = {
        {"tool folder first", d + "/tools", d + "/links", "ffmpeg", in_tool_dir},
        {"tool folder without the tool", d + "/tools", d + "/bin", "ffprobe", in_path},
        {"folders and plain files are passed over", std::nullopt,
         d + "/folder:" + d + "/plain::" + d + "/bin", "ffprobe", in_path},
        {"links are followed", std::nullopt, d + "/links", "ffmpeg", dir / "links" / "ffmpeg"},
        {"nowhere", d + "/plain", d + "/tools:" + d + "/folder", "ffprobe", std::nullopt},
    };
    for (const auto& c : cases) {
        // Both guards are made anew for each case, so no value carries over into the next one.
        const testing::ScopedEnvironment tool_dir("VELMOR_FFMPEG_DIR", c.tool_dir);
        const testing::ScopedEnvironment path("PATH", c.path);
        const auto found = find_tool(c.tool);
        if (c.found) {
            EXPECT_EQ(found.value_or(""), *c.found) << c.name;
        } else {
            ASSERT_FALSE(found) << c.name;
            // The text can name ffprobe outright because the one case that finds nothing asks for
            // that tool.
            EXPECT_EQ(found.error().alternate(),
                      "لم يُعثر على ffprobe. فعّل ميزة الفيديو أو ثبّت FFmpeg من حزم النظام");
        }
    }
}

TEST(FindTool, SearchesTheProgramsFolderBetweenTheToolFolderAndPath) {
    const testing::ScopedEnvironment tool_dir("VELMOR_FFMPEG_DIR", "/tool-dir");
    const testing::ScopedEnvironment path("PATH", "/a:/b");
    const auto folders = tool_search_folders();
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[0], "/tool-dir");
    // The link /proc/self/exe leads to the running test program, so its parent is the folder
    // expected between the tool folder and the PATH entries.
    EXPECT_EQ(folders[1], fs::read_symlink("/proc/self/exe").parent_path());
    EXPECT_EQ(folders[2], "/a");
    EXPECT_EQ(folders[3], "/b");
}

} // namespace
} // namespace velmor::engine
