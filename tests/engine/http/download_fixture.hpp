#pragma once

#include "engine/http/http_download.hpp"
#include "platform/file.hpp"
#include "tests/engine/report_log.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::engine {

using namespace std::chrono_literals;
using testing::Fault;
using testing::read_file;
using testing::Route;
using testing::TestServer;

// A test server, a download folder and options whose waits take milliseconds.
class DownloadTest : public ::testing::Test {
  protected:
    DownloadOptions options_for(const std::string& path) const {
        DownloadOptions options;
        options.url = server.url(path);
        options.target = folder.path();
        options.stall_timeout = 2s;
        options.connections = 1;
        options.min_piece = 0;
        options.max_retries = 2;
        options.timings = {.connect_timeout = 2000ms,
                           .progress_interval = 20ms,
                           .retry_backoff = 1ms,
                           .stream_report_interval = 20ms,
                           .write_delay = 10ms};
        return options;
    }

    // Compares a downloaded file with the served body, block by block, printing neither.
    static void expect_file(const std::filesystem::path& path, std::string_view expected) {
        ASSERT_EQ(platform::file_length(path), expected.size()) << path;
        auto file = platform::File::open(path, platform::OpenMode::read);
        ASSERT_TRUE(file.has_value()) << path;
        constexpr std::size_t block = 4 * 1024 * 1024;
        for (std::size_t offset = 0; offset < expected.size(); offset += block) {
            const auto actual = file->read_at(offset, block);
            ASSERT_TRUE(actual.has_value());
            ASSERT_TRUE(std::string_view(*actual) == expected.substr(offset, block))
                << path << " differs in the block at byte " << offset;
        }
    }

    static TransferResult expect_success(std::expected<TransferResult, EngineError> result) {
        EXPECT_TRUE(result.has_value()) << result.error().alternate();
        return result.value_or(TransferResult{});
    }

    static std::string expect_failure(const std::expected<TransferResult, EngineError>& result) {
        EXPECT_FALSE(result.has_value());
        return result ? std::string() : result.error().alternate();
    }

    // Requests to `path` that carried a Range header other than the probe's.
    std::vector<std::string> piece_ranges() const {
        std::vector<std::string> ranges;
        for (const auto& request : server.requests()) {
            const auto range = request.header("range");
            if (range && *range != "bytes=0-") {
                ranges.push_back(*range);
            }
        }
        return ranges;
    }

    TestServer server;
    velmor::testing::TempDir folder;
};

} // namespace velmor::engine
