/*
 * Sends open_file and show_in_folder through the command harness, with stub programs in place of
 * xdg-open and gdbus, and checks both the reply and the arguments a stub received. The answer
 * depends on the item list and on the disk together, so a test puts its items and writes its files
 * before it calls. Success is a null reply; a refusal or a failed start is an error text.
 */
#include "app/native/manager/file_commands.hpp"
#include "platform/desktop_open.hpp"
#include "tests/manager/command_harness.hpp"
#include "tests/support/stub_programs.hpp"

#include <gtest/gtest.h>

namespace velmor::manager {
namespace {

using Arguments = std::vector<std::string>;

// The first text answers an id that is not in the list, the second an item whose output is unset
// or absent from disk.
constexpr std::string_view not_found = "غير موجود";
constexpr std::string_view file_missing = "الملف غير موجود على القرص";

class FileCommands : public testing::CommandTest {
  protected:
    FileCommands() {
        stubs.add("xdg-open");
        stubs.add("gdbus");
    }

    // The selection that the file manager was asked to show.
    static std::string selected(const std::filesystem::path& file) {
        // gdbus takes an array argument as GVariant text, so the single URI is quoted and put in
        // brackets.
        return "['" + platform::file_uri(file) + "']";
    }

    testing::StubPrograms stubs;
    // The space in the name would show a path that was split into two arguments on its way to the
    // program.
    std::filesystem::path file = home.downloads() / "a b.zip";
};

TEST_F(FileCommands, OpenFileOpensWhatExistsAtTheOutput) {
    testing::write_file(file, "data");
    put(1, Status::done, [&](Item& entry) { entry.output = file; });
    EXPECT_EQ(call("open_file", {{"id", 1}}), ReplyValue(nullptr));
    EXPECT_EQ(stubs.arguments_of("xdg-open"), Arguments{file.string()});
}

TEST_F(FileCommands, OpenFileOpensAnOutputThatIsAFolder) {
    put(1, Status::done, [&](Item& entry) { entry.output = home.downloads(); });
    EXPECT_EQ(call("open_file", {{"id", 1}}), ReplyValue(nullptr));
    EXPECT_EQ(stubs.arguments_of("xdg-open"), Arguments{home.downloads().string()});
}

TEST_F(FileCommands, OpenFileRefusesWhatIsNotThere) {
    put(1, Status::done, [&](Item& entry) { entry.output = file; });
    // Item 2 has no output at all, unlike item 1, whose output is set but was never written; both
    // get the same refusal.
    put(2, Status::queued);
    EXPECT_EQ(call("open_file", {{"id", 1}}),
              ReplyValue(std::unexpected(std::string(file_missing))));
    EXPECT_EQ(call("open_file", {{"id", 2}}),
              ReplyValue(std::unexpected(std::string(file_missing))));
    EXPECT_EQ(call("open_file", {{"id", 3}}), ReplyValue(std::unexpected(std::string(not_found))));
    EXPECT_TRUE(stubs.never_ran("xdg-open"));
}

TEST_F(FileCommands, ShowInFolderSelectsTheFinishedFile) {
    testing::write_file(file, "data");
    put(1, Status::done, [&](Item& entry) { entry.output = file; });
    EXPECT_EQ(call("show_in_folder", {{"id", 1}}), ReplyValue(nullptr));
    const Arguments gdbus = stubs.arguments_of("gdbus");
    // Must stop the test on a mismatch, since index 8 is read next.
    ASSERT_EQ(gdbus.size(), 10u);
    EXPECT_EQ(gdbus[8], selected(file));
}

TEST_F(FileCommands, ShowInFolderSelectsThePartialFileOfAnUnfinishedDownload) {
    // With just the .part file on disk, the selection has to move from the output to the partial
    // file beside it.
    testing::write_file(file.string() + ".part", "data");
    put(1, Status::paused, [&](Item& entry) { entry.output = file; });
    EXPECT_EQ(call("show_in_folder", {{"id", 1}}), ReplyValue(nullptr));
    const Arguments gdbus = stubs.arguments_of("gdbus");
    ASSERT_EQ(gdbus.size(), 10u);
    EXPECT_EQ(gdbus[8], selected(file.string() + ".part"));
}

TEST_F(FileCommands, ShowInFolderOpensTheFolderOfADownloadWithoutFiles) {
    // Without an output there is nothing to select, so the folder goes to xdg-open and gdbus stays
    // unused.
    put(1, Status::queued);
    put(2, Status::paused, [&](Item& entry) { entry.output = file; });
    EXPECT_EQ(call("show_in_folder", {{"id", 1}}), ReplyValue(nullptr));
    EXPECT_EQ(stubs.arguments_of("xdg-open"), Arguments{home.downloads().string()});
    EXPECT_EQ(call("show_in_folder", {{"id", 3}}),
              ReplyValue(std::unexpected(std::string(not_found))));
    EXPECT_TRUE(stubs.never_ran("gdbus"));
}

// No desktop tools on PATH.
class FileCommandsWithoutTools : public testing::CommandTest {
  protected:
    testing::StubPrograms no_tools;
};

TEST_F(FileCommandsWithoutTools, AnswerTheSystemErrorWhenNothingStarts) {
    const std::filesystem::path file = folder() / "a.zip";
    testing::write_file(file, "data");
    put(1, Status::done, [&](Item& entry) { entry.output = file; });
    put(2, Status::queued);
    // Item 1's file exists, so open_file gets past its disk check and this error comes from
    // starting the program, not from the refusal for a missing file.
    const ReplyValue system_error = std::unexpected("No such file or directory (os error 2)");
    EXPECT_EQ(call("open_file", {{"id", 1}}), system_error);
    EXPECT_EQ(call("show_in_folder", {{"id", 1}}), system_error);
    EXPECT_EQ(call("show_in_folder", {{"id", 2}}), system_error);
}

} // namespace
} // namespace velmor::manager
