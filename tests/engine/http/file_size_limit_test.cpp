#include "tests/engine/http/download_fixture.hpp"
#include "tests/support/test_body.hpp"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/resource.h>

namespace velmor::engine {
namespace {

constexpr std::uint64_t size = 1'000'000;
constexpr rlim_t file_size_limit = 100'000;

// Runs the download in a process whose files may not grow past the limit, so that writing
// the partial file fails as on a full disk, whoever runs the test. The process tells the
// outcome on its standard error, followed by the partial and state files it left, and exits
// with 0 only when the download failed. (The process runs the test again from its start, in
// folders of its own, so only it can look at its files.)
[[noreturn]] void download_with_small_file_limit(const DownloadOptions& options) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{file_size_limit, file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
    const auto result = http_download(options);
    if (result) {
        std::cerr << (result->completed ? "completed" : "not completed");
        std::exit(1);
    }
    std::cerr << result.error().alternate()
              << " [left:" << (platform::path_exists(part_path(*options.target)) ? " .part" : "")
              << (platform::path_exists(state_path(*options.target)) ? " .vlm" : "") << "]";
    std::exit(0);
}

class FileSizeLimitTest : public DownloadTest {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FileSizeLimitTest, AWriteThatFailsEndsAsTheSystemsErrorNeverAsCompleted) {
    struct Case {
        const char* name;
        Route route;
        bool resume;
        const char* error;
    };
    const auto body = testing::random_body(size);
    const std::vector<Case> cases = {
        {"a fresh segmented download", Route{.body = body}, false,
         "حجز مساحة الملف: File too large \\(os error 27\\) \\[left:\\]"},
        {"a resumed segmented download", Route{.body = body}, true,
         "توقف التحميل وحُفظت حالته، أعد الأمر نفسه للاستئناف: فشل الجزء الذي يبدأ عند [0-9]+: "
         "الكتابة على القرص: File too large \\(os error 27\\) \\[left: \\.part \\.vlm\\]"},
        {"a single stream", Route{.body = body, .ranges = false, .accept_ranges = false}, false,
         "File too large \\(os error 27\\) \\[left:\\]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/file.bin", c.route);
        auto options = options_for("/file.bin");
        options.target = folder / c.name;
        if (c.resume) {
            prepare_untouched_pieces(*options.target, size, 1);
        }
        EXPECT_EXIT(download_with_small_file_limit(options), ::testing::ExitedWithCode(0), c.error);
        EXPECT_FALSE(platform::path_exists(*options.target));
    }
}

} // namespace
} // namespace velmor::engine
