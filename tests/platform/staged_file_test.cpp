#include "platform/staged_file.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

class StagedWrite : public ::testing::Test {
  protected:
    testing::TempDir temp;
    fs::path target = temp / "list.json";
    fs::path temporary = temp / "list.json.tmp";
};

// Staged files leave no name in the folder until each installs, and the last installed wins.
TEST_F(StagedWrite, TwoStagedAtOnceInstallInTurn) {
    std::ofstream(target) << "old";
    const auto first = StagedFile::stage(target, "first", 0600);
    const auto second = StagedFile::stage(target, "second", 0600);
    EXPECT_EQ(folder_entries(temp.path())->size(), 1U);
    EXPECT_EQ(testing::read_file(target), "old");

    ASSERT_TRUE(first.install());
    EXPECT_EQ(testing::read_file(target), "first");
    ASSERT_TRUE(second.install());

    EXPECT_EQ(testing::read_file(target), "second");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(entry_exists(temporary));
}

TEST_F(StagedWrite, ALinkAtTheTemporaryNameIsReplacedNotFollowed) {
    const fs::path victim = temp / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, temporary);

    ASSERT_TRUE(StagedFile::stage(target, "new", 0600).install());

    EXPECT_EQ(testing::read_file(victim), "keep");
    EXPECT_EQ(testing::read_file(target), "new");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_FALSE(entry_exists(temporary));
}

TEST_F(StagedWrite, AFolderAtTheTemporaryNameFailsAndLeavesTheTarget) {
    std::ofstream(target) << "old";
    fs::create_directory(temporary);

    EXPECT_FALSE(StagedFile::stage(target, "new", 0600).install());
    EXPECT_EQ(testing::read_file(target), "old");
}

TEST_F(StagedWrite, AMissingFolderFailsAtInstall) {
    EXPECT_FALSE(StagedFile::stage(temp / "missing" / "list.json", "new", 0600).install());
}

} // namespace
} // namespace velmor::platform
