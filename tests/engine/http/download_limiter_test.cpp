#include "engine/shared/companion_files.hpp"
#include "engine/shared/resume_state.hpp"
#include "tests/engine/http/download_fixture.hpp"
#include "tests/support/test_body.hpp"
#include "tests/support/virtual_clock.hpp"

namespace velmor::engine {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t rate = MiB;
constexpr std::uint64_t size = 3 * MiB;

class DownloadLimiterTest : public DownloadTest {
  protected:
    // A saved state of `pieces` untouched pieces beside an empty partial file, so that as
    // many connections fetch exactly their piece and no byte arrives twice.
    void prepare_pieces(const std::filesystem::path& target, std::uint64_t pieces) {
        SavedState state;
        state.url = server.url("/file.bin");
        state.total = size;
        for (std::uint64_t i = 0; i < pieces; ++i) {
            const std::uint64_t start = size / pieces * i;
            const std::uint64_t end = i + 1 == pieces ? size : size / pieces * (i + 1);
            state.segments.push_back(Segment{.start = start, .pos = start, .end = end});
        }
        ASSERT_TRUE(save_saved_state(target, state));
        auto part = platform::File::open(part_path(target), platform::OpenMode::create_truncate);
        ASSERT_TRUE(part && part->set_length(size));
    }
};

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
            prepare_pieces(*options.target, c.connections);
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
