/*
 * Runs a copy of vlm-host with --register and --unregister and checks its exit code, its exact
 * output and the manifest files it leaves. The fixture gives each test a new temporary folder with
 * the host copy and a home inside it, and HOME points there, so the browser folders under test are
 * the ones in that home. Results are compared with one expected manifest text, both for the copy
 * beside the program and for the copies in the browser folders.
 */
#include "bridge/extension_ids.hpp"
#include "tests/bridge/host_copy.hpp"
#include "tests/bridge/program_run.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace velmor::testing {
namespace {

// Has to stay equal to the ids written out in the setpriv arguments below, since the home is
// handed to this user.
constexpr uid_t nobody = 65534;

// The order is the one in which the program reports the browsers. The tests use the index as well:
// 2 is the folder that is blocked in the failure test, and 3 is the one after it.
const std::vector<std::string> browser_folders = {
    ".config/google-chrome/NativeMessagingHosts",
    ".config/chromium/NativeMessagingHosts",
    ".config/microsoft-edge/NativeMessagingHosts",
    ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts",
};

// vlm-host copied into a folder whose name needs escaping in JSON, with a home of its own.
class RegistrationTest : public ::testing::Test {
  protected:
    ProgramRun run(const std::string& mode) { return run_as({}, mode); }

    // Runs vlm-host through `prefix` (a program that starts it under another user, say).
    ProgramRun run_as(std::vector<std::string> prefix, const std::string& mode) {
        // Without a prefix the host itself is started. Otherwise the first element becomes the
        // program and the host path follows the remaining ones: {"setpriv", "--reuid=65534"} with
        // "--register" runs setpriv with the arguments --reuid=65534, the host path and
        // --register.
        const auto program = prefix.empty() ? host : std::filesystem::path(prefix.front());
        if (!prefix.empty()) {
            prefix.erase(prefix.begin());
            prefix.push_back(host.string());
        }
        prefix.push_back(mode);
        // The checked paths lie under .config in HOME, so XDG_CONFIG_HOME is given no value that
        // could name another place.
        return run_program(program, prefix, "",
                           {{"HOME", home.string()}, {"XDG_CONFIG_HOME", std::nullopt}});
    }

    // One line for each entry of browser_folders, in the same order.
    static std::string registered_lines() {
        return "سُجّل في Chrome\nسُجّل في Chromium\nسُجّل في Edge\nسُجّل في Brave\n";
    }

    std::filesystem::path browser_manifest(std::size_t index) const {
        return home / browser_folders[index] / "com.velmor.host.json";
    }

    std::string expected_manifest() const {
        return "{\n"
               "  \"allowed_origins\": [\n"
               "    \"chrome-extension://" +
               std::string(bridge::extension_ids[0]) +
               "/\",\n"
               "    \"chrome-extension://" +
               std::string(bridge::extension_ids[1]) +
               "/\"\n"
               "  ],\n"
               "  \"description\": \"Velmor bridge\",\n"
               "  \"name\": \"com.velmor.host\",\n"
               "  \"path\": \"" +
               (folder / "my \\\"host\\\" \\\\ folder" / "vlm-host").string() +
               "\",\n"
               "  \"type\": \"stdio\"\n"
               "}";
    }

    // Members are initialised in this order: `host` and `home` need `folder`, and `beside` needs
    // `host`.
    TempDir folder;
    std::filesystem::path host = copy_host_into(folder / "my \"host\" \\ folder");
    std::filesystem::path beside = host.parent_path() / "com.velmor.host.json";
    std::filesystem::path home = folder / "home";
};

TEST_F(RegistrationTest, RegisterWritesTheManifestBesideItselfAndForEachBrowser) {
    const ProgramRun registered = run("--register");

    EXPECT_EQ(registered.exit_code, 0);
    EXPECT_EQ(registered.out, registered_lines() + "ملف التسجيل: " + beside.string() + "\n");
    EXPECT_EQ(registered.err, "");
    EXPECT_EQ(read_file(beside), expected_manifest());
    for (std::size_t index = 0; index < browser_folders.size(); ++index) {
        EXPECT_EQ(read_file(browser_manifest(index)), expected_manifest()) << index;
    }
    // The second run finds the manifests already there and still has to succeed.
    EXPECT_EQ(run("--register").exit_code, 0) << "registering again";
}

TEST_F(RegistrationTest, FoldersItCreatesArePrivateAndFoldersThatWereThereKeepTheirMode) {
    namespace fs = std::filesystem;
    // This is mode 0755, which differs from the 0700 expected of new folders, so the two cannot be
    // confused.
    const auto shared = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
    // Made before the run, so that registering finds this folder and has to add only the level
    // below it.
    fs::create_directories(home / ".config/google-chrome");
    fs::permissions(home / ".config/google-chrome", shared);

    ASSERT_EQ(run("--register").exit_code, 0);

    EXPECT_EQ(fs::status(home / ".config/google-chrome").permissions(), shared);
    // The first entry lies inside the folder that was already there: its parent keeps 0755 while
    // the new level gets 0700.
    for (const char* made : {".config/google-chrome/NativeMessagingHosts", ".config/chromium",
                             ".config/chromium/NativeMessagingHosts", ".config/BraveSoftware"}) {
        EXPECT_EQ(fs::status(home / made).permissions(), fs::perms::owner_all) << made;
    }
}

// The program folder belongs to another user, as under /usr: root registers as nobody.
TEST_F(RegistrationTest, AProgramFolderItCannotWriteLeavesOnlyTheCopyBesideItOut) {
    namespace fs = std::filesystem;
    std::vector<std::string> prefix;
    // The home has to exist before it can be given to another user.
    std::filesystem::create_directories(home);
    // Root is not held back by mode bits, so taking write permission away would not make the write
    // fail. The program is run as another user instead.
    if (::geteuid() == 0) {
        // Execute permission for others lets that user pass through the temporary folder to the
        // host and the home, without a right to list or write there.
        fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_exec);
        ASSERT_EQ(::chown(home.c_str(), nobody, nobody), 0);
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else {
        // Read and execute are enough to start the host from its folder, while creating a file
        // there is refused.
        fs::permissions(host.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    }

    const ProgramRun registered = run_as(prefix, "--register");

    EXPECT_EQ(registered.exit_code, 0);
    // The failed copy is reported on standard output, after the browser lines, and the exit code
    // stays 0.
    EXPECT_EQ(registered.out, registered_lines() + "تعذّرت كتابة " + beside.string() +
                                  ": Permission denied (os error 13)\n");
    EXPECT_EQ(registered.err, "");
    EXPECT_FALSE(std::filesystem::exists(beside));
    for (std::size_t index = 0; index < browser_folders.size(); ++index) {
        EXPECT_EQ(read_file(browser_manifest(index)), expected_manifest()) << index;
    }
    // Files cannot be deleted from a folder without write permission, so it is given back before
    // the temporary folder goes away.
    fs::permissions(host.parent_path(), fs::perms::owner_all);
}

TEST_F(RegistrationTest, UnregisterRemovesEveryCopyAndAlwaysSucceeds) {
    ASSERT_EQ(run("--register").exit_code, 0);

    // The second round has nothing left to remove and must give the same lines and exit code as
    // the first.
    for (int round = 0; round < 2; ++round) {
        const ProgramRun unregistered = run("--unregister");

        EXPECT_EQ(unregistered.exit_code, 0);
        EXPECT_EQ(unregistered.out,
                  "أُزيل من Chrome\nأُزيل من Chromium\nأُزيل من Edge\nأُزيل من Brave\n");
        EXPECT_EQ(unregistered.err, "");
        EXPECT_FALSE(std::filesystem::exists(beside));
        for (std::size_t index = 0; index < browser_folders.size(); ++index) {
            EXPECT_FALSE(std::filesystem::exists(browser_manifest(index))) << index;
        }
    }
}

TEST_F(RegistrationTest, AFailureForOneBrowserStopsWhereItHappened) {
    std::filesystem::create_directories(home / ".config");
    // A plain file where a folder is needed makes creating anything below it fail with error 20.
    // It blocks the third browser, so two are registered before it and the fourth is not reached.
    std::ofstream(home / ".config/microsoft-edge") << "not a folder";

    const ProgramRun registered = run("--register");

    EXPECT_EQ(registered.exit_code, 1);
    EXPECT_EQ(registered.out, "سُجّل في Chrome\nسُجّل في Chromium\n");
    EXPECT_EQ(registered.err, "خطأ: Not a directory (os error 20)\n");
    EXPECT_EQ(read_file(browser_manifest(0)), expected_manifest());
    EXPECT_EQ(read_file(browser_manifest(1)), expected_manifest());
    EXPECT_FALSE(std::filesystem::exists(home / browser_folders[3]));
    // The copy beside the program is there although the run failed and printed no line about it.
    EXPECT_EQ(read_file(beside), expected_manifest());
}

} // namespace
} // namespace velmor::testing
