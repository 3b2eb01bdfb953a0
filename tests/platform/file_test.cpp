#include "platform/file.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

// A target and the temporary name its atomic write goes through.
class AtomicWrite : public ::testing::Test {
  protected:
    testing::TempDir temp;
    fs::path target = temp / "list.json";
    fs::path temporary = temp / "list.json.tmp";
};

TEST_F(AtomicWrite, ALinkAtTheTemporaryNameIsReplacedNotFollowed) {
    const fs::path victim = temp / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, temporary);

    ASSERT_TRUE(write_file_atomically(target, "new", 0600));

    EXPECT_EQ(testing::read_file(victim), "keep");
    EXPECT_EQ(testing::read_file(target), "new");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_FALSE(entry_exists(temporary));
}

TEST_F(AtomicWrite, ALeftoverTemporaryFileGivesNeitherItsContentNorItsMode) {
    std::ofstream(temporary) << "a much longer leftover of an interrupted write";
    fs::permissions(temporary, fs::perms::all);

    ASSERT_TRUE(write_file_atomically(target, "new", 0600));

    EXPECT_EQ(testing::read_file(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AtomicWrite, AFolderAtTheTemporaryNameFailsAndLeavesTheTarget) {
    std::ofstream(target) << "old";
    fs::create_directory(temporary);

    EXPECT_FALSE(write_file_atomically(target, "new"));
    EXPECT_EQ(testing::read_file(target), "old");
}

} // namespace
} // namespace velmor::platform
