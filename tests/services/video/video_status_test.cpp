/*
 * Checks where the ffmpeg tools are looked for and how the result is reported as JSON. The fixture
 * starts with VELMOR_FFMPEG_DIR unset and two empty folders, the program's own bin and the sole
 * entry of PATH, and the tests fill them with stub tools. Asking for the status can also set the
 * variable, so tests read it after status().
 */
#include "app/native/services/video/video_tools.hpp"
#include "platform/environment.hpp"
#include "tests/manager/fake_shell.hpp"
#include "tests/manager/temp_home.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace velmor::testing {
namespace {

// Tools folders on a temporary home, with PATH limited to a folder of the test's own.
class VideoStatusTest : public ::testing::Test {
  protected:
    // PATH holds just the test's folder, so an ffmpeg installed on the machine cannot change the
    // outcome.
    VideoStatusTest() {
        home.set("VELMOR_FFMPEG_DIR", std::nullopt);
        home.set("PATH", path_folder().string());
        std::filesystem::create_directories(path_folder());
        std::filesystem::create_directories(bin());
    }

    std::filesystem::path tools() const {
        // Spelled out here and not asked of the program, so a change of the data folder makes
        // these tests fail.
        return home.home() / ".local" / "share" / "dev.tobri.velmor" / "ffmpeg";
    }
    std::filesystem::path bin() const { return tools() / "bin"; }
    std::filesystem::path path_folder() const { return home.root() / "path"; }

    static void put_tool(const std::filesystem::path& file) {
        // The stream closes at the end of this statement, before the execute permission is set on
        // the file.
        std::ofstream(file) << "#!/bin/sh\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    std::string status() { return services::video_status(shell).dump(); }
    std::optional<std::string> ffmpeg_dir_variable() const {
        return platform::environment_variable("VELMOR_FFMPEG_DIR");
    }

    TempHome home;
    FakeShell shell;
};

TEST_F(VideoStatusTest, NoToolsAnywhereIsNotReady) {
    EXPECT_EQ(status(), R"({"ready":false,"source":null})");
    EXPECT_EQ(ffmpeg_dir_variable(), std::nullopt);
}

TEST_F(VideoStatusTest, OnlyFfmpegIsNotReady) {
    // ffprobe is missing, and one tool without the other counts as none.
    put_tool(path_folder() / "ffmpeg");
    EXPECT_EQ(status(), R"({"ready":false,"source":null})");
}

TEST_F(VideoStatusTest, ToolsOnThePathAreTheSystems) {
    put_tool(path_folder() / "ffmpeg");
    put_tool(path_folder() / "ffprobe");
    EXPECT_EQ(status(), R"({"ready":true,"source":"system"})");
    EXPECT_EQ(ffmpeg_dir_variable(), std::nullopt);
}

TEST_F(VideoStatusTest, OwnToolsWinOverThePathAndSetTheVariable) {
    put_tool(path_folder() / "ffmpeg");
    put_tool(path_folder() / "ffprobe");
    put_tool(bin() / "ffmpeg");
    put_tool(bin() / "ffprobe");
    EXPECT_EQ(status(), R"({"ready":true,"source":"velmor"})");
    EXPECT_EQ(ffmpeg_dir_variable(), bin().string());
}

TEST_F(VideoStatusTest, AnIncompleteBinLeavesTheVariableAlone) {
    put_tool(path_folder() / "ffmpeg");
    put_tool(path_folder() / "ffprobe");
    // bin has ffmpeg but no ffprobe, so it is passed over and PATH supplies the tools. The
    // variable keeps the outside folder although that holds no tools.
    put_tool(bin() / "ffmpeg");
    const auto outside = home.root() / "outside";
    std::filesystem::create_directories(outside);
    home.set("VELMOR_FFMPEG_DIR", outside.string());
    EXPECT_EQ(status(), R"({"ready":true,"source":"system"})");
    EXPECT_EQ(ffmpeg_dir_variable(), outside.string());
}

TEST_F(VideoStatusTest, AFolderNamedLikeTheToolIsNoTool) {
    // A directory can carry execute permission too, so the lookup has to ask for a regular file as
    // well.
    std::filesystem::create_directories(bin() / "ffmpeg");
    put_tool(bin() / "ffprobe");
    services::setup_ffmpeg_env(shell);
    EXPECT_EQ(ffmpeg_dir_variable(), std::nullopt);
}

TEST_F(VideoStatusTest, AFolderBesideTheToolsFolderIsNotTheProgramsOwn) {
    // "ffmpeg-old" begins with the tools folder's whole path as text, so a plain prefix comparison
    // would report "velmor". PATH is empty here, so the tools are found through the variable.
    const auto beside = tools().parent_path() / "ffmpeg-old";
    std::filesystem::create_directories(beside);
    put_tool(beside / "ffmpeg");
    put_tool(beside / "ffprobe");
    home.set("VELMOR_FFMPEG_DIR", beside.string());
    EXPECT_EQ(status(), R"({"ready":true,"source":"system"})");
}

TEST_F(VideoStatusTest, ProgressEventListsItsKeysInOrder) {
    services::emit_video_setup(shell, "check", 0, 0);
    ASSERT_EQ(shell.events().size(), 1u);
    EXPECT_EQ(shell.events()[0].name, "video-setup");
    // The payload is compared as text, which fixes the order of the keys as well as their values.
    EXPECT_EQ(shell.events()[0].payload, R"({"done":0,"stage":"check","total":0})");
}

} // namespace
} // namespace velmor::testing
