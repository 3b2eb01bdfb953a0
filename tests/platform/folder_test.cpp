/*
 * Checks that create_folders makes a whole chain of folders, gives its mode to those it makes, and
 * reports a file in the path as ENOTDIR.
 */
#include "platform/folder.hpp"
#include "tests/support/temp_dir.hpp"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

TEST(CreateFolders, MadeFoldersTakeTheModeAndFoldersThatWereThereKeepTheirs) {
    testing::TempDir temp;
    fs::create_directory(temp / "there");
    // Mode 0750 differs from the 0700 asked for below, so a call that changed the existing folder
    // would show.
    fs::permissions(temp / "there",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    // The trailing slash gives the path an empty last part, and b must be made all the same.
    ASSERT_TRUE(create_folders(temp / "there/a/b/", 0700));
    ASSERT_TRUE(create_folders(temp / "there/a/b", 0700)) << "existing folders are fine";

    EXPECT_EQ(fs::status(temp / "there").permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(fs::status(temp / "there/a").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(temp / "there/a/b").permissions(), fs::perms::owner_all);
}

TEST(CreateFolders, AFileInTheWayIsNotAFolder) {
    testing::TempDir temp;
    std::ofstream(temp / "file") << "x";

    // The file is the last part of one path and a parent in the other. A bare mkdir would answer
    // EEXIST for the first, but both have to give ENOTDIR.
    for (const char* name : {"file", "file/sub"}) {
        auto made = create_folders(temp / name);
        ASSERT_FALSE(made) << name;
        EXPECT_EQ(made.error().code, ENOTDIR) << name;
    }
}

} // namespace
} // namespace velmor::platform
