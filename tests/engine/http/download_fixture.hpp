#pragma once

#include "engine/http/http_download.hpp"
#include "engine/shared/companion_files.hpp"
#include "engine/shared/resume_state.hpp"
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

    // A saved state of `pieces` untouched pieces of /file.bin beside an empty partial file
    // already at its full length `total`: a resume fetches exactly those pieces, each over a
    // connection of its own, and writes into the file without growing it.
    void prepare_untouched_pieces(const std::filesystem::path& target, std::uint64_t total,
                                  std::uint64_t pieces) const {
        SavedState state;
        state.url = server.url("/file.bin");
        state.total = total;
        for (std::uint64_t i = 0; i < pieces; ++i) {
            const std::uint64_t start = total / pieces * i;
            const std::uint64_t end = i + 1 == pieces ? total : total / pieces * (i + 1);
            state.segments.push_back(Segment{.start = start, .pos = start, .end = end});
        }
        ASSERT_TRUE(save_saved_state(target, state));
        auto part = platform::File::open(part_path(target), platform::OpenMode::create_truncate);
        ASSERT_TRUE(part && part->set_length(total));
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
