#include "tests/engine/http/download_fixture.hpp"
#include "tests/support/test_body.hpp"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <thread>

namespace velmor::engine {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

// One progress report: when it came, and a time no later than the engine's count of it
// (the report before it had come then), so a late report never shortens a measured span.
struct TimedReport {
    Clock::time_point counted_after;
    Clock::time_point at;
    std::uint64_t done = 0;
};

struct Measured {
    std::uint64_t bytes = 0;
    Clock::duration span{};
};

// A capped download that runs on a thread of its own until the test stops it, its
// reports kept with their times.
class CappedDownload {
  public:
    CappedDownload(DownloadOptions options, std::uint64_t rate) : options_(std::move(options)) {
        // An empty bucket, so no second of credit is spent at the start.
        options_.limiter = speed_limiter_new(0);
        options_.limiter->set_rate(rate);
        options_.on_progress = [this](const EngineProgress& report) {
            std::lock_guard lock(mutex_);
            const auto counted_after = reports_.empty() ? started_ : reports_.back().at;
            reports_.push_back({counted_after, Clock::now(), report.done});
            changed_.notify_all();
        };
        started_ = Clock::now();
        thread_ = std::jthread([this] { result_ = http_download(options_); });
    }
    ~CappedDownload() { options_.stop.set(); }
    CappedDownload(const CappedDownload&) = delete;
    CappedDownload& operator=(const CappedDownload&) = delete;

    // Waits for the first report at least `after` past the start, and gives its time.
    Clock::time_point report_after(Clock::duration after) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock,
                      [&] { return !reports_.empty() && reports_.back().at >= started_ + after; });
        return reports_.back().at;
    }

    // Waits for the first report of at least `bytes` done, and gives its time.
    Clock::time_point report_of(std::uint64_t bytes) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !reports_.empty() && reports_.back().done >= bytes; });
        return reports_.back().at;
    }

    void set_rate(std::uint64_t rate) { options_.limiter->set_rate(rate); }

    Clock::time_point started() const { return started_; }

    std::expected<TransferResult, EngineError> stop() {
        options_.stop.set();
        thread_.join();
        return result_;
    }

    // The bytes between the last reports before `from` and before `to`, over a span that
    // is never shorter than the one their counts cover.
    Measured measure(Clock::time_point from, Clock::time_point to) const {
        const TimedReport first = last_before(from);
        const TimedReport last = last_before(to);
        return {.bytes = last.done - first.done, .span = last.at - first.counted_after};
    }

    std::chrono::milliseconds write_delay() const { return options_.timings.write_delay; }

    // The longest time between two reports whose byte counts differ, from `from` on.
    Clock::duration longest_still(Clock::time_point from) const {
        std::lock_guard lock(mutex_);
        Clock::duration longest{};
        std::optional<TimedReport> moved;
        for (const auto& report : reports_) {
            if (report.at < from) {
                continue;
            }
            if (!moved || report.done != moved->done) {
                if (moved) {
                    longest = std::max(longest, report.at - moved->at);
                }
                moved = report;
            }
        }
        return longest;
    }

  private:
    TimedReport last_before(Clock::time_point when) const {
        std::lock_guard lock(mutex_);
        TimedReport found{};
        for (const auto& report : reports_) {
            if (report.at <= when) {
                found = report;
            }
        }
        return found;
    }

    DownloadOptions options_;
    Clock::time_point started_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TimedReport> reports_;
    std::expected<TransferResult, EngineError> result_ = std::unexpected(EngineError::message(""));
    std::jthread thread_;
};

// A busy machine can only slow a transfer down, so the lower bound is loose; the fault
// these catch gives several times the cap, or seconds without progress. Received bytes
// wait in memory up to the write delay before they are written and counted, so a span
// also counts what came in during the write delay before it began: the upper bound allows
// one write delay's worth of bytes on top of the rate.
void expect_near_cap(const Measured& measured, std::uint64_t rate,
                     std::chrono::milliseconds write_delay) {
    const auto bytes_in = [rate](Clock::duration time) {
        return static_cast<double>(rate) * std::chrono::duration<double>(time).count();
    };
    EXPECT_LE(static_cast<double>(measured.bytes),
              1.05 * bytes_in(measured.span) + bytes_in(write_delay));
    EXPECT_GE(static_cast<double>(measured.bytes), 0.5 * bytes_in(measured.span));
}

class CappedRateTest : public DownloadTest {
  protected:
    DownloadOptions options(std::uint64_t connections, bool ranges) {
        server.route("/file.bin", Route{.body = body_, .ranges = ranges, .accept_ranges = ranges});
        auto options = options_for("/file.bin");
        options.connections = connections;
        options.timings.write_delay = HttpTimings{}.write_delay;
        return options;
    }

    // Runs a download under `rate` and checks its rate over three seconds, counted once a
    // second of the rate is done: the bucket fills while the download starts, however long
    // that takes, and that one second of credit is spent by then.
    void expect_held(DownloadOptions options, std::uint64_t rate) {
        CappedDownload download(std::move(options), rate);
        const auto from = download.report_of(rate);
        const auto to = download.report_after(from - download.started() + std::chrono::seconds(3));
        expect_near_cap(download.measure(from, to), rate, download.write_delay());
        EXPECT_LT(download.longest_still(from), std::chrono::milliseconds(1500));
        (void)download.stop();
    }

    testing::Body body_ = testing::random_body(8 * MiB);
};

TEST_F(CappedRateTest, LowRateHoldsOverOneConnection) {
    expect_held(options(1, true), 32 * KiB);
}

TEST_F(CappedRateTest, LowRateHoldsOverEightConnections) {
    expect_held(options(8, true), 64 * KiB);
}

TEST_F(CappedRateTest, LowRateHoldsOverASingleStream) {
    expect_held(options(1, false), 32 * KiB);
}

TEST_F(CappedRateTest, ALoweredCapTakesOverWithinASecond) {
    CappedDownload download(options(8, true), 1 * MiB);
    (void)download.report_after(std::chrono::seconds(1));
    download.set_rate(32 * KiB);
    const auto from = download.report_after(std::chrono::seconds(2));
    const auto to = download.report_after(std::chrono::seconds(5));
    expect_near_cap(download.measure(from, to), 32 * KiB, download.write_delay());
    EXPECT_LT(download.longest_still(from), std::chrono::milliseconds(1500));
    const auto result = download.stop();
    ASSERT_TRUE(result.has_value()) << result.error().alternate();
    EXPECT_FALSE(result->completed);
}

} // namespace
} // namespace velmor::engine
