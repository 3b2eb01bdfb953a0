/*
 * Runs the same tests against two ways of replacing a file whole: a single call of
 * write_file_atomically, and a StagedFile that is staged and installed at once. The fixture takes
 * the writer from the test parameter, so a test body calls write() without knowing which one runs.
 * Before writing, a test puts something in the way at the temporary name, then checks what the
 * target holds afterwards.
 */
#include "platform/file.hpp"
#include "platform/staged_file.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

struct AtomicWriter {
    const char* name;
    std::expected<void, OsError> (*write)(const fs::path&, std::string_view, unsigned);
};

std::expected<void, OsError> staged_write(const fs::path& path, std::string_view data,
                                          unsigned permissions) {
    // The staged file is a temporary that lives until the end of this statement, so it still
    // exists while install() runs.
    return StagedFile::stage(path, data, permissions).install();
}

// A target and the temporary name its atomic write goes through, for each way of writing.
class AtomicWrite : public ::testing::TestWithParam<AtomicWriter> {
  protected:
    std::expected<void, OsError> write(std::string_view data, unsigned permissions = 0644) {
        return GetParam().write(target, data, permissions);
    }

    testing::TempDir temp;
    fs::path target = temp / "list.json";
    fs::path temporary = temp / "list.json.tmp";
};

TEST_P(AtomicWrite, ALinkAtTheTemporaryNameIsReplacedNotFollowed) {
    const fs::path victim = temp / "victim";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // write starts.
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, temporary);

    ASSERT_TRUE(write("new", 0600));

    EXPECT_EQ(testing::read_file(victim), "keep");
    EXPECT_EQ(testing::read_file(target), "new");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_FALSE(entry_exists(temporary));
}

TEST_P(AtomicWrite, ALeftoverTemporaryFileGivesNeitherItsContentNorItsMode) {
    // The leftover is longer than "new", so a write that reused the file without emptying it would
    // leave a tail behind.
    std::ofstream(temporary) << "a much longer leftover of an interrupted write";
    fs::permissions(temporary, fs::perms::all);

    ASSERT_TRUE(write("new", 0600));

    EXPECT_EQ(testing::read_file(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_P(AtomicWrite, AFolderAtTheTemporaryNameFailsAndLeavesTheTarget) {
    std::ofstream(target) << "old";
    // A folder cannot be opened for writing as a file, so the write has to fail while the target
    // still holds its old text.
    fs::create_directory(temporary);

    EXPECT_FALSE(write("new"));
    EXPECT_EQ(testing::read_file(target), "old");
}

INSTANTIATE_TEST_SUITE_P(WholeAndStaged, AtomicWrite,
                         ::testing::Values(AtomicWriter{"whole", &write_file_atomically},
                                           AtomicWriter{"staged", &staged_write}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmor::platform
