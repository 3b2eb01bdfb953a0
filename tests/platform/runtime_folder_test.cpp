/*
 * Checks which folder runtime_folder chooses. An absolute XDG_RUNTIME_DIR is taken as it is,
 * otherwise a folder under /tmp named after the program and the user id is made, or tightened if
 * it exists. What someone else may have put at that name is refused. The fixture starts without
 * the variable and removes the fallback folder after each test.
 */
#include "platform/local_socket.hpp"
#include "platform/runtime_folder.hpp"
#include "tests/manager/temp_home.hpp"

#include <cerrno>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor::platform {
namespace {

// A program name of this test's own, so the fallback folder is never a real one.
class RuntimeFolderTest : public ::testing::Test {
  protected:
    RuntimeFolderTest() { home.set("XDG_RUNTIME_DIR", std::nullopt); }
    // remove_all does not follow a link, so the link made by one test goes away without the folder
    // it points to. A missing folder is no error.
    ~RuntimeFolderTest() override { std::filesystem::remove_all(fallback()); }

    // The process id keeps test programs that run at the same time apart.
    std::string program() const { return fmt::format("velmor-test-{}", ::getpid()); }
    std::filesystem::path fallback() const {
        return fmt::format("/tmp/{}-{}", program(), current_user_id());
    }

    testing::TempHome home;
};

TEST_F(RuntimeFolderTest, XdgRuntimeDirWhenItIsAbsolute) {
    home.set("XDG_RUNTIME_DIR", home.root().path().string());
    EXPECT_EQ(runtime_folder(program()).value(), home.root().path());
    EXPECT_FALSE(std::filesystem::exists(fallback()));
}

TEST_F(RuntimeFolderTest, OtherwiseAPrivateFolderNamedWithTheUserId) {
    // A relative path counts as if the variable were not set.
    home.set("XDG_RUNTIME_DIR", "relative/run");
    EXPECT_EQ(runtime_folder(program()).value(), fallback());
    struct stat status {};
    // lstat does not follow a link, so a link to a folder would not pass the check below.
    ASSERT_EQ(::lstat(fallback().c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    ASSERT_EQ(::chmod(fallback().c_str(), 0755), 0);
    EXPECT_EQ(runtime_folder(program()).value(), fallback());
    ASSERT_EQ(::lstat(fallback().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST_F(RuntimeFolderTest, PlantedLinkOrForeignFolderIsRefused) {
    // The link leads to a real folder, so only a check of the name itself can refuse it.
    std::filesystem::create_directory_symlink(home.root().path(), fallback());
    EXPECT_EQ(runtime_folder(program()).error().code, ENOTDIR);
    // This removes the link alone and frees the name for the folder made below.
    std::filesystem::remove(fallback());

    if (::geteuid() != 0) {
        GTEST_SKIP() << "a folder of another user can only be made as root";
    }
    std::filesystem::create_directory(fallback());
    // Mode and type are fine here, so the owner is what gets the folder refused.
    ASSERT_EQ(::chown(fallback().c_str(), 65534, 65534), 0);
    EXPECT_EQ(runtime_folder(program()).error().code, EACCES);
}

} // namespace
} // namespace velmor::platform
