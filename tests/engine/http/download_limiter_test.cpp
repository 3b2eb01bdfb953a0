#include "tests/engine/http/download_fixture.hpp"
#include "tests/support/test_body.hpp"
#include "tests/support/virtual_clock.hpp"

namespace velmor::engine {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t rate = MiB;
constexpr std::uint64_t size = 3 * MiB;

using DownloadLimiterTest = DownloadTest;

// The limiter waits on a virtual clock, so the time it holds a transfer back is exact and
// takes none: from an empty bucket every byte is paid for at the rate, over one connection
// or several.
TEST_F(DownloadLimiterTest, TransfersKeepToTheSetRate) {
    struct Case {
        const char* name;
        Route route;
        std::uint64_t connections;
    };
    const auto body = testing::random_body(size);
    const std::vector<Case> cases = {
        {"four connections", Route{.body = body}, 4},
        {"a single stream", Route{.body = body, .ranges = false, .accept_ranges = false}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/file.bin", c.route);
        auto options = options_for("/file.bin");
        options.target = folder / c.name;
        options.connections = c.connections;
        options.min_piece = size;
        if (c.connections > 1) {
            // As many connections fetch exactly their piece, so no byte arrives twice.
            prepare_untouched_pieces(*options.target, size, c.connections);
        }
        const testing::VirtualClock clock;
        options.limiter = std::make_shared<SpeedLimiter>(0, clock);
        options.limiter->set_rate(rate);

        const auto began = clock.now();
        const auto result = expect_success(http_download(options));
        const double seconds = std::chrono::duration<double>(clock.now() - began).count();
        EXPECT_EQ(result.bytes, size);
        expect_file(result.path, *body);
        const double size_over_rate = static_cast<double>(size) / static_cast<double>(rate);
        EXPECT_NEAR(seconds, size_over_rate, 0.01 * size_over_rate);
    }
}

} // namespace
} // namespace velmor::engine
