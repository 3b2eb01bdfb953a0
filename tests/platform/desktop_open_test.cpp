#include "platform/desktop_open.hpp"
#include "tests/support/temp_dir.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

// Replaces PATH with a folder of stub programs that record their arguments, one per line,
// into "<name>.args" and exit with a chosen code.
class DesktopOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_path_ = std::getenv("PATH");
        fs::create_directory(bin_);
        setenv("PATH", bin_.c_str(), 1);
    }
    void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

    void stub(const std::string& name, int exit_code) {
        const fs::path script = bin_ / name;
        const fs::path log = temp_ / (name + ".args");
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                              << log.string() << ".tmp'\n"
                              << "/bin/mv '" << log.string() << ".tmp' '" << log.string() << "'\n"
                              << "exit " << exit_code << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    // The recorded arguments, once the stub has run.
    std::vector<std::string> arguments_of(const std::string& name) {
        const fs::path log = temp_ / (name + ".args");
        for (int tries = 0; tries < 500 && !fs::exists(log); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream input(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(input, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    velmor::testing::TempDir temp_;
    fs::path bin_ = temp_ / "bin";
    std::string saved_path_;
};

TEST_F(DesktopOpen, OpensAnAbsolutePathAsOneArgument) {
    stub("xdg-open", 0);
    ASSERT_TRUE(open_with_default_app("-rf name; with spaces").has_value());
    EXPECT_EQ(arguments_of("xdg-open"),
              std::vector<std::string>{(fs::current_path() / "-rf name; with spaces").string()});
}

TEST_F(DesktopOpen, AsksTheFileManagerToSelectTheFile) {
    stub("gdbus", 0);
    const fs::path file = temp_ / "a b's.zip";
    ASSERT_TRUE(show_selected_in_file_manager(file).has_value());
    const std::vector<std::string> expected{"call",
                                            "--session",
                                            "--dest",
                                            "org.freedesktop.FileManager1",
                                            "--object-path",
                                            "/org/freedesktop/FileManager1",
                                            "--method",
                                            "org.freedesktop.FileManager1.ShowItems",
                                            "['" + file_uri(file) + "']",
                                            "''"};
    EXPECT_EQ(arguments_of("gdbus"), expected);
}

TEST_F(DesktopOpen, OpensTheFolderWhenTheFileManagerCallFails) {
    stub("gdbus", 1);
    stub("xdg-open", 0);
    ASSERT_TRUE(show_selected_in_file_manager(temp_ / "x.zip").has_value());
    EXPECT_EQ(arguments_of("xdg-open"), std::vector<std::string>{temp_.path().string()});
}

TEST_F(DesktopOpen, OpensTheFolderWhenThereIsNoDbusTool) {
    stub("xdg-open", 0);
    ASSERT_TRUE(show_selected_in_file_manager(temp_ / "x.zip").has_value());
    EXPECT_EQ(arguments_of("xdg-open"), std::vector<std::string>{temp_.path().string()});
}

TEST_F(DesktopOpen, ReportsTheSystemErrorWhenNothingCanBeStarted) {
    const auto opened = open_with_default_app(temp_ / "x.zip");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text(), "No such file or directory (os error 2)");
    EXPECT_FALSE(show_selected_in_file_manager(temp_ / "x.zip").has_value());
}

TEST(FileUri, EncodesEverythingButUnreservedBytesAndSlashes) {
    EXPECT_EQ(file_uri("/tmp/a b/Ab-9._~/x'y,z\"%.txt"),
              "file:///tmp/a%20b/Ab-9._~/x%27y%2Cz%22%25.txt");
    EXPECT_EQ(file_uri("/ملف"), "file:///%D9%85%D9%84%D9%81");
}

} // namespace
} // namespace velmor::platform
