/*
 * Checks which desktop programs are started and with which arguments, using stubs that record
 * their arguments in place of xdg-open and gdbus. Showing a file tries the file manager over D-Bus
 * first and falls back to opening its folder. A program that a test does not add cannot be found,
 * which is how the missing-tool cases arise.
 */
#include "platform/desktop_open.hpp"
#include "tests/support/stub_programs.hpp"

#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

using Arguments = std::vector<std::string>;

class DesktopOpen : public ::testing::Test {
  protected:
    velmor::testing::TempDir temp_;
    velmor::testing::StubPrograms stubs_;
};

TEST_F(DesktopOpen, OpensAnAbsolutePathAsOneArgument) {
    stubs_.add("xdg-open");
    // A relative name starting with a dash would look like options to xdg-open; the absolute path
    // cannot. The blanks and the semicolon arrive intact in one argument.
    ASSERT_TRUE(open_with_default_app("-rf name; with spaces").has_value());
    EXPECT_EQ(stubs_.arguments_of("xdg-open"),
              Arguments{(fs::current_path() / "-rf name; with spaces").string()});
}

TEST_F(DesktopOpen, AsksTheFileManagerToSelectTheFile) {
    stubs_.add("gdbus");
    // The uri is placed between single quotes in the list given to gdbus. file_uri turns the quote
    // in this name into %27, so it cannot end the string early.
    const fs::path file = temp_ / "a b's.zip";
    ASSERT_TRUE(show_selected_in_file_manager(file).has_value());
    const Arguments expected{"call",
                             "--session",
                             "--dest",
                             "org.freedesktop.FileManager1",
                             "--object-path",
                             "/org/freedesktop/FileManager1",
                             "--method",
                             "org.freedesktop.FileManager1.ShowItems",
                             "['" + file_uri(file) + "']",
                             "''"};
    EXPECT_EQ(stubs_.arguments_of("gdbus"), expected);
}

TEST_F(DesktopOpen, OpensTheFolderWhenTheFileManagerCallFails) {
    // Here gdbus is found but reports failure, unlike the next test, where it cannot be started at
    // all.
    stubs_.add("gdbus", 1);
    stubs_.add("xdg-open");
    // The file was never created; opening its folder needs only the parent path.
    ASSERT_TRUE(show_selected_in_file_manager(temp_ / "x.zip").has_value());
    EXPECT_EQ(stubs_.arguments_of("xdg-open"), Arguments{temp_.path().string()});
}

TEST_F(DesktopOpen, OpensTheFolderWhenThereIsNoDbusTool) {
    stubs_.add("xdg-open");
    ASSERT_TRUE(show_selected_in_file_manager(temp_ / "x.zip").has_value());
    EXPECT_EQ(stubs_.arguments_of("xdg-open"), Arguments{temp_.path().string()});
}

TEST_F(DesktopOpen, ReportsTheSystemErrorWhenNothingCanBeStarted) {
    // With no stubs, starting the program fails with error 2. The missing program causes it, not
    // the missing file, as the tests above succeed with the same absent name.
    const auto opened = open_with_default_app(temp_ / "x.zip");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text(), "No such file or directory (os error 2)");
    EXPECT_FALSE(show_selected_in_file_manager(temp_ / "x.zip").has_value());
}

TEST(FileUri, EncodesEverythingButUnreservedBytesAndSlashes) {
    EXPECT_EQ(file_uri("/tmp/a b/Ab-9._~/x'y,z\"%.txt"),
              "file:///tmp/a%20b/Ab-9._~/x%27y%2Cz%22%25.txt");
    // Encoding goes byte by byte over the UTF-8 text, so each of the three letters becomes two
    // uppercase escapes, the first being %D9%85.
    EXPECT_EQ(file_uri("/ملف"), "file:///%D9%85%D9%84%D9%81");
}

} // namespace
} // namespace velmor::platform
