/*
 * Checks how the app's folders follow the environment. Absolute XDG variables win over the
 * defaults under HOME, and the downloads folder comes from user-dirs.dirs, with Downloads under
 * HOME as the fallback.
 */
#include "app/native/manager/app_folders.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/support/file_text.hpp"

#include <gtest/gtest.h>

namespace velmor::manager {
namespace {

namespace fs = std::filesystem;

TEST(AppFolders, FollowTheXdgVariables) {
    testing::TempHome home;
    const auto root = home.root().path();
    EXPECT_EQ(app_data_dir().value(), home.home() / ".config/dev.tobri.velmor");
    EXPECT_EQ(app_local_data_dir().value(), home.home() / ".local/share/dev.tobri.velmor");
    EXPECT_EQ(download_dir().value(), home.home() / "Downloads");

    home.set("XDG_CONFIG_HOME", (root / "conf").string());
    home.set("XDG_DATA_HOME", (root / "data").string());
    EXPECT_EQ(app_data_dir().value(), root / "conf/dev.tobri.velmor");
    EXPECT_EQ(app_local_data_dir().value(), root / "data/dev.tobri.velmor");

    // A relative or empty value counts as not set, so the default under HOME comes back.
    home.set("XDG_CONFIG_HOME", "relative/conf");
    EXPECT_EQ(app_data_dir().value(), home.home() / ".config/dev.tobri.velmor");
    home.set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(app_data_dir().value(), home.home() / ".config/dev.tobri.velmor");
}

TEST(AppFolders, DownloadsFolderFromUserDirs) {
    testing::TempHome home;
    const auto user_dirs = home.home() / ".config/user-dirs.dirs";
    fs::create_directories(user_dirs.parent_path());
    // The line is found among others and its $HOME is expanded. A relative path, or a file without
    // the line, leads to the fallback.
    const struct {
        const char* text;
        fs::path expected;
    } cases[] = {
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
         home.home() / "Téléchargements"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl"},
        {"XDG_DOWNLOAD_DIR=\"relative\"\n", home.home() / "Downloads"},
        {"", home.home() / "Downloads"},
    };
    for (const auto& c : cases) {
        // Each round rewrites the same file, so the lookup must read it anew on every call.
        testing::write_file(user_dirs, c.text);
        EXPECT_EQ(download_dir().value(), c.expected) << c.text;
    }
}

TEST(AppFolders, FailWithoutAHome) {
    testing::TempHome home;
    home.set("HOME", std::nullopt);
    EXPECT_FALSE(app_data_dir());
    EXPECT_FALSE(download_dir());
    // HOME is still unset here: an absolute XDG_CONFIG_HOME is enough for the data folder.
    home.set("XDG_CONFIG_HOME", (home.root().path() / "conf").string());
    EXPECT_EQ(app_data_dir().value(), home.root().path() / "conf/dev.tobri.velmor");
}

} // namespace
} // namespace velmor::manager
