/*
 * Feeds DashProgress the key=value lines that ffmpeg prints under -progress and checks the reports
 * made from them. Single lines only store a value; the line that starts with "progress=" closes
 * the block and gives the report. The time is passed in with each line, so speeds are exact and no
 * test has to wait.
 */
#include "engine/media/dash/dash_run.hpp"

#include <gtest/gtest.h>

namespace velmor::engine {
namespace {

using namespace std::chrono_literals;
using Pieces = std::pair<std::uint64_t, std::uint64_t>;

TEST(DashProgress, ReportsEachProgressBlock) {
    const auto start = DashProgress::Clock::time_point(100s);
    DashProgress progress(4'000, "/d/v.mp4", start);

    EXPECT_FALSE(progress.handle_line("out_time_us=1500000", start + 1s));
    EXPECT_FALSE(progress.handle_line("total_size=2000", start + 1s));
    EXPECT_FALSE(progress.handle_line("frame=12", start + 1s));
    const auto first = progress.handle_line("progress=continue", start + 2s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pieces, Pieces(1'500, 4'000));
    EXPECT_EQ(first->done, 2'000u);
    // 2,000 bytes over the 2 s since the start. The time of the closing line counts, not the 1 s
    // at which the size came in.
    EXPECT_DOUBLE_EQ(first->speed, 1'000.0);
    EXPECT_EQ(first->active, 1u);
    EXPECT_EQ(first->output, "/d/v.mp4");
    EXPECT_EQ(first->total, std::nullopt);
    EXPECT_FALSE(first->ranges);

    // N/A resets the media time and keeps the size; the time may pass the length.
    progress.handle_line("out_time_us=N/A", start + 3s);
    progress.handle_line("total_size=N/A", start + 3s);
    // This block closes at the same instant as the first one, so no time has passed and the speed
    // must be 0, not the result of a division by zero.
    const auto second = progress.handle_line("progress=end", start + 2s);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pieces, Pieces(0, 4'000));
    EXPECT_EQ(second->done, 2'000u);
    EXPECT_DOUBLE_EQ(second->speed, 0.0);

    progress.handle_line("out_time_us= 5000000 ", start + 4s);
    progress.handle_line("total_size=1000", start + 4s);
    const auto third = progress.handle_line("progress=continue", start + 4s);
    // 5,000 ms is past the length of 4,000, so the total is raised to match and the position never
    // exceeds it.
    EXPECT_EQ(third->pieces, Pieces(5'000, 5'000));
    EXPECT_DOUBLE_EQ(third->speed, 0.0); // a shrinking size gives no speed
    EXPECT_EQ(progress.output_size(), 1'000u);
}

TEST(DashProgress, WithoutALengthTheTimeIsWrittenTwice) {
    const auto start = DashProgress::Clock::time_point(100s);
    DashProgress progress(0, "/d/v.mp4", start);
    progress.handle_line("out_time_us=2500999", start);
    const auto report = progress.handle_line("progress=continue", start);
    // 2,500,999 microseconds are cut, not rounded, to 2,500 ms.
    EXPECT_EQ(report->pieces, Pieces(2'500, 2'500));
}

} // namespace
} // namespace velmor::engine
