#include "engine/shared/companion_files.hpp"
#include "engine/shared/resume_state.hpp"
#include "tests/engine/http/download_fixture.hpp"
#include "tests/support/test_body.hpp"

namespace velmor::engine {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

class LargeDownloadTest : public DownloadTest {};

// 256 MiB over 8 connections, stopped twice and resumed, must end byte for byte identical.
TEST_F(LargeDownloadTest, StoppedTwiceAndResumedEndsIdentical) {
    constexpr std::uint64_t total = 256 * MiB;
    const auto body = testing::random_body(total, 42);
    const auto target = folder / "big.bin";

    std::uint64_t fetched = 0;
    for (const std::uint64_t stop_at : {total / 3, 2 * total / 3}) {
        // The server sends no byte past the mark and stops the download once it has sent
        // everything up to it, so the stop always comes before the end.
        auto options = options_for("/big.bin");
        options.connections = 8;
        options.stall_timeout = 10min;
        server.route("/big.bin",
                     Route{.body = body,
                           .etag = "\"big\"",
                           .faults = {Fault{.kind = Fault::Kind::stall_after_sent,
                                            .bytes = stop_at - fetched,
                                            .stall = 10min,
                                            .on_stall = [stop = options.stop] { stop.set(); },
                                            // A resume drops its probe's answer unread.
                                            .from_request = fetched > 0 ? 2u : 1u}}});
        const auto stopped = expect_success(http_download(options));
        ASSERT_FALSE(stopped.completed) << "stopped at " << stop_at;
        EXPECT_EQ(stopped.resumed, stop_at > total / 3);
        EXPECT_LE(fetched + stopped.bytes, stop_at);
        fetched += stopped.bytes;
        const auto saved = load_saved_state(target);
        ASSERT_TRUE(saved.has_value());
        std::uint64_t on_disk = 0;
        for (const Segment& segment : saved->segments) {
            on_disk += segment.pos - segment.start;
        }
        EXPECT_EQ(on_disk, fetched);
    }

    server.route("/big.bin", Route{.body = body, .etag = "\"big\""});
    auto options = options_for("/big.bin");
    options.connections = 8;
    const auto finished = expect_success(http_download(options));
    EXPECT_TRUE(finished.completed);
    EXPECT_TRUE(finished.resumed);
    EXPECT_EQ(fetched + finished.bytes, total);
    expect_file(target, *body);
    EXPECT_FALSE(platform::path_exists(state_path(target)));
}

} // namespace
} // namespace velmor::engine
