#include "engine/shared/companion_files.hpp"
#include "engine/shared/resume_state.hpp"
#include "tests/engine/http/download_fixture.hpp"
#include "tests/support/test_body.hpp"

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

// The one timed test: a transfer of several seconds under a limit never beats it by more
// than a few percent. A busy machine can only slow it down, so the lower bound is loose.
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
        // An empty bucket, so no second of credit is spent at the start.
        options.limiter = speed_limiter_new(0);
        options.limiter->set_rate(rate);

        const auto began = std::chrono::steady_clock::now();
        const auto result = expect_success(http_download(options));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_EQ(result.bytes, size);
        expect_file(result.path, *body);
        const double achieved = static_cast<double>(size) / seconds;
        EXPECT_LE(achieved, 1.05 * static_cast<double>(rate));
        EXPECT_GE(achieved, 0.6 * static_cast<double>(rate));
    }
}

} // namespace
} // namespace velmor::engine
