/*
 * Runs a real Chromium with a small extension and follows one message all the way round. The
 * extension sends it to a copy of the host, the host passes it to a test socket, and the answer
 * returns the same way. The extension then reports what it got to a local HTTP server as a URL
 * query. Everything the browser reads or writes lies in a temporary folder, which has to be filled
 * before the browser starts.
 */
#include "tests/bridge/host_copy.hpp"
#include "tests/bridge/program_run.hpp"
#include "tests/bridge/test_socket_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace velmor::testing {
namespace {

// The id that the key in browser_extension/manifest.json gives the test extension.
constexpr std::string_view test_extension_id = "aiomlibcagfoadenjfdbpideoaemajkf";
const std::filesystem::path extension_source =
    std::filesystem::path(BRIDGE_TEST_SOURCE_DIR) / "browser_extension";

// Turns each %XX into its byte, so "%7B" becomes "{" (0x7B is 123). A percent sign with fewer than
// two characters after it is kept as it is, and so is "+".
std::string url_decoded(std::string_view text) {
    std::string result;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size()) {
            result.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(index + 1, 2)), nullptr, 16)));
            // With the loop's own step this passes over all three characters.
            index += 2;
        } else {
            result.push_back(text[index]);
        }
    }
    return result;
}

// Waits a while for the extension's report of the host's answer.
std::optional<std::string> wait_for_report(const TestServer& server) {
    // Up to 1200 rounds of 100 ms, about two minutes, which leaves time for a slow browser start.
    for (int step = 0; step < 1200; ++step) {
        for (const auto& request : server.requests()) {
            if (request.target.starts_with("/report?")) {
                // "/report?" is 8 characters long; what follows is the encoded report.
                return url_decoded(request.target.substr(8));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// Debian's chromium, headless, with an unpacked extension that sends one add message to
// vlm-host, registered in the test profile for that extension alone; a test socket stands
// in for the program.
TEST(Browser, AnExtensionMessageReachesTheProgramThroughTheHost) {
    TempDir folder;
    TestServer reports;
    reports.route("/report", Route{.body = make_body("")});
    const auto host = copy_host_into(folder / "host");
    const auto extension = folder / "extension";
    std::filesystem::create_directories(extension);
    // The extension is copied because its message.json, written below, differs from run to run: it
    // holds the report server's address.
    for (const char* name : {"manifest.json", "worker.js"}) {
        std::filesystem::copy_file(extension_source / name, extension / name);
    }
    const nlohmann::json message = {
        {"type", "add"},
        {"url", "http://127.0.0.1:9/file.bin"},
        {"headers", {{"User-Agent", "test"}, {"Cookie", "a=1"}}},
    };
    std::ofstream(extension / "message.json")
        << nlohmann::json{{"message", message}, {"report", reports.url("/report")}}.dump();
    // Chromium looks for host manifests in the NativeMessagingHosts folder of its user data
    // directory, so this registration holds for the test profile alone.
    const auto profile = folder / "profile";
    std::filesystem::create_directories(profile / "NativeMessagingHosts");
    std::ofstream(profile / "NativeMessagingHosts/com.velmor.host.json") << nlohmann::json{
        {"name", "com.velmor.host"},
        {"description", "Velmor bridge"},
        {"path", host.string()},
        {"type", "stdio"},
        {"allowed_origins",
         {"chrome-extension://" + std::string(test_extension_id) + "/"}}}.dump();
    const auto runtime = folder / "run";
    std::filesystem::create_directories(runtime);
    // Listening before the browser starts, so the host finds the socket on its first try. The
    // folder is the one passed as XDG_RUNTIME_DIR.
    TestSocketServer program(runtime / "velmor-bridge", [](const std::string&) {
        return R"({"id":1,"ok":true})"
               "\n";
    });

    // Declared after the folder and both servers, so it is destroyed first and the browser ends
    // before they go. The feature it disables is the one that makes Chromium ignore
    // --load-extension.
    BackgroundProgram chromium("chromium",
                               {"--headless=new", "--no-sandbox", "--no-first-run", "--disable-gpu",
                                "--user-data-dir=" + profile.string(),
                                "--disable-features=DisableLoadExtensionCommandLineSwitch",
                                "--load-extension=" + extension.string(), "about:blank"},
                               {{"HOME", folder.path().string()},
                                {"XDG_CONFIG_HOME", (folder / "config").string()},
                                {"XDG_CACHE_HOME", (folder / "cache").string()},
                                {"XDG_RUNTIME_DIR", runtime.string()}});

    const auto received = program.wait_for_requests(1);
    ASSERT_EQ(received.size(), 1u) << "the host never reached the socket";
    // nlohmann::json keeps object keys sorted, so `dump` gives the same sorted, compact form that
    // the host sends.
    EXPECT_EQ(received[0].line, message.dump());
    const auto report = wait_for_report(reports);
    ASSERT_TRUE(report.has_value()) << "the extension never reported";
    EXPECT_EQ(*report, R"({"error":null,"reply":{"id":1,"ok":true}})");
}

} // namespace
} // namespace velmor::testing
