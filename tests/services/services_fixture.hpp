#pragma once

#include "app/native/services/app_services.hpp"
#include "app/native/services/common/service_settings.hpp"
#include "platform/process.hpp"
#include "tests/manager/fake_shell.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/support/https_front.hpp"
#include "tests/support/test_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmor::testing {

// Runs a program by its full path and gives its exit code; failing the test when it
// cannot start.
inline int run_tool(const std::filesystem::path& program, const std::vector<std::string>& args) {
    auto ran = platform::run_process(program, args, [] { return false; });
    EXPECT_TRUE(ran && *ran) << program;
    if (ran && *ran && (*ran)->exit_code != 0) {
        ADD_FAILURE() << program << " failed: " << (*ran)->err;
    }
    return ran && *ran ? (*ran)->exit_code : -1;
}

// An uncompressed tar archive with one bit of the name in its `entry`-th header (from 0)
// flipped, so that the header's checksum no longer matches.
inline std::string with_damaged_header(std::string tar, std::size_t entry) {
    constexpr std::size_t block = 512;
    std::size_t at = 0;
    for (std::size_t index = 0; index < entry; ++index) {
        const std::size_t size = std::stoull(tar.substr(at + 124, 12), nullptr, 8);
        at += block + (size + block - 1) / block * block;
    }
    tar.at(at + 1) ^= 0x01;
    return tar;
}

// The services on a temporary home, reaching a local HTTPS server that only they trust.
class ServicesTest : public ::testing::Test {
  protected:
    ServicesTest() {
        home.set("VELMOR_UPDATE_URL", std::nullopt);
        home.set("VELMOR_FFMPEG_DIR", std::nullopt);
        settings.trusted_ca_file = front.certificate();
        settings.feed_url = front.url("/velmor/feed.json");
        settings.update.endpoint = front.url("/velmor/update.json");
        settings.update.program_folder = home.root() / "opt" / "velmor";
        // Some public key whose secret is gone: only the install tests check a signature,
        // and they set their own.
        settings.update.public_key =
            "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjg0N0Y4NDM1OTg2RTIyMwpSV1FqNG9a"
            "WlEvaEhLS1BORFNpazVhc0tpTWV0OUUyenA2aDRaeTJaV2piUGJjeGdOb2h0RVZDOAo=";
        settings.video.release_url = front.url("/repos/build/releases/tags/latest");
        settings.video.download_prefix = front.url("/build/releases/download/");
        settings.timings.update_settle = std::chrono::milliseconds(50);
        settings.timings.video_stall = std::chrono::milliseconds(1'000);
        settings.timings.feed_total = std::chrono::milliseconds(2'000);
    }

    std::filesystem::path local_data() const {
        return home.home() / ".local" / "share" / "dev.tobri.velmor";
    }

    services::AppServices make_services() { return services::AppServices(settings); }

    // The payloads of the events of one name, parsed, in the order sent.
    std::vector<nlohmann::json> events_named(const std::string& name) const {
        std::vector<nlohmann::json> payloads;
        for (const auto& event : shell.events()) {
            if (event.name == name) {
                payloads.push_back(nlohmann::json::parse(event.payload));
            }
        }
        return payloads;
    }

    void serve_json(const std::string& path, const std::string& text, int status = 200) {
        server.route(path, Route{.status = status, .body = make_body(text)});
    }

    TempHome home;
    TestServer server;
    HttpsFront front{server.port()};
    FakeShell shell;
    services::ServiceSettings settings = services::built_in_settings();
};

} // namespace velmor::testing
