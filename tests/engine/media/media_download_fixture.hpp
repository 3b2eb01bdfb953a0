/*
 * Gives download tests a server with the fixture media, a temporary target folder and a progress
 * log. A test takes its settings from options, runs a download with them and can pass the
 * resulting file to expect_playable. GoogleTest builds a new fixture object for each test, so none
 * of this is shared between tests.
 */
#pragma once

#include "engine/media/media_download.hpp"
#include "tests/engine/report_log.hpp"
#include "tests/support/media_fixtures.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace velmor::engine {

// A test server serving the fixture media, and a folder to download into.
class MediaDownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each folder is served under its own name, so "plain" is reached below /plain/.
        for (const char* name : {"plain", "low", "high", "audio", "aes", "dash"}) {
            testing::serve_folder(server, testing::media_fixtures() / name,
                                  std::string("/") + name + "/");
        }
    }

    MediaOptions options(const std::string& path, MediaVariant variant = MediaVariant::hls) {
        MediaOptions options;
        options.url = server.url(path);
        options.target = dir.path();
        options.connections = 4;
        options.on_progress = progress.callback();
        options.variant = variant;
        options.pick_name = true;
        // A base of one millisecond keeps tests that provoke retries short.
        options.timings.retry_base = std::chrono::milliseconds(1);
        options.timings.stall = std::chrono::seconds(5);
        return options;
    }

    void expect_playable(const std::filesystem::path& file, std::vector<std::string> streams) {
        const auto info = testing::probe_media(file);
        EXPECT_NEAR(info.duration, testing::fixture_seconds, 0.3);
        // The order of the streams counts as well as their names.
        EXPECT_EQ(info.streams, streams);
    }

    testing::TestServer server;
    testing::TempDir dir;
    ReportLog progress;
};

} // namespace velmor::engine
