/*
 * Checks that a StagedFile stays out of sight until install() puts it at the target, and that a
 * failure can wait until then.
 */
#include "platform/staged_file.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

// Staged files leave no name in the folder until each installs, and the last installed wins.
TEST(StagedFile, TwoStagedAtOnceInstallInTurn) {
    testing::TempDir temp;
    const fs::path target = temp / "list.json";
    std::ofstream(target) << "old";
    const auto first = StagedFile::stage(target, "first", 0600);
    const auto second = StagedFile::stage(target, "second", 0600);
    // Only the target is counted, so neither staged file has a name of its own in the folder yet.
    EXPECT_EQ(folder_entries(temp.path())->size(), 1U);
    EXPECT_EQ(testing::read_file(target), "old");

    ASSERT_TRUE(first.install());
    EXPECT_EQ(testing::read_file(target), "first");
    ASSERT_TRUE(second.install());

    EXPECT_EQ(testing::read_file(target), "second");
    EXPECT_EQ(folder_entries(temp.path())->size(), 1U);
}

TEST(StagedFile, AMissingFolderFailsAtInstall) {
    testing::TempDir temp;
    // stage() returns an object and no error, so a folder that does not exist has to be reported
    // by install().
    EXPECT_FALSE(StagedFile::stage(temp / "missing" / "list.json", "new", 0600).install());
}

} // namespace
} // namespace velmor::platform
