/*
 * Checks the folder helpers on real temporary folders: making a private folder, telling a name
 * from what it leads to, and removing a tree.
 */
#include "platform/file.hpp"
#include "platform/folders.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

TEST(Folders, PrivateFolderIsCreatedWithItsParentsAndTightened) {
    testing::TempDir temp;
    const auto folder = temp / "a/b/c";
    ASSERT_TRUE(create_private_folder(folder));
    EXPECT_EQ(fs::status(temp / "a").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);

    // The folder is opened to everyone, so the second call has to tighten a folder that already
    // exists and not merely accept it.
    fs::permissions(folder, fs::perms::all);
    ASSERT_TRUE(create_private_folder(folder));
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);

    std::ofstream(temp / "file") << "x";
    EXPECT_FALSE(create_private_folder(temp / "file/sub"));
}

TEST(Folders, EntriesAndTrees) {
    testing::TempDir temp;
    // The link is there but its target is not. entry_exists looks at the name itself, while
    // path_exists follows the link, so the two answers differ.
    fs::create_symlink(temp / "missing", temp / "dangling");
    EXPECT_TRUE(entry_exists(temp / "dangling"));
    EXPECT_FALSE(path_exists(temp / "dangling"));
    EXPECT_FALSE(entry_exists(temp / "missing"));

    fs::create_directories(temp / "tree/t0");
    // A file two levels down means that removing empty folders alone would not be enough.
    std::ofstream(temp / "tree/t0/index.m3u8") << "x";
    EXPECT_TRUE(remove_tree(temp / "tree"));
    EXPECT_FALSE(entry_exists(temp / "tree"));
}

} // namespace
} // namespace velmor::platform
