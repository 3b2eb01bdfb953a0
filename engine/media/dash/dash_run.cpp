/*
 * Starts ffmpeg, reads its output in short polls and feeds each complete line to DashProgress,
 * which remembers the latest values and reports them when a block ends. The loop ends when the
 * output closes, and the exit code then decides between success and failure. A stop or a non-zero
 * exit removes the part file; after success it stays for the caller.
 */
#include "engine/media/dash/dash_run.hpp"

#include "engine/media/ffmpeg/find_tool.hpp"
#include "engine/media/ffmpeg/tool_output.hpp"
#include "engine/shared/decimal.hpp"
#include "engine/shared/utf8.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace velmor::engine {
namespace {

// The line must already be known to start with the key, as substr throws when the offset lies past
// the end.
std::optional<std::uint64_t> value_after(std::string_view line, std::string_view key) {
    return parse_unsigned_decimal(utf8::trim_whitespace(line.substr(key.size())));
}

} // namespace

std::optional<EngineProgress> DashProgress::handle_line(std::string_view line,
                                                        Clock::time_point now) {
    constexpr std::string_view time_key = "out_time_us=";
    constexpr std::string_view size_key = "total_size=";
    if (line.starts_with(time_key)) {
        // Microseconds become milliseconds: 2500000 is stored as 2500. An unreadable time counts
        // as 0, whereas an unreadable size below keeps the last known one.
        media_time_ms_ = value_after(line, time_key).value_or(0) / 1000;
    } else if (line.starts_with(size_key)) {
        output_size_ = value_after(line, size_key).value_or(output_size_);
    } else if (line.starts_with("progress=")) {
        return report(now);
    }
    return std::nullopt;
}

// Speed is the growth since the previous report, not an average over the run: from 1000000 to
// 3000000 bytes in half a second is 4000000 bytes per second. Both reference values move forward
// on each call, so it must run once per block.
EngineProgress DashProgress::report(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - last_report_).count();
    // The values are unsigned, so a size that shrank is counted as no growth instead of wrapping
    // round.
    const std::uint64_t grown = output_size_ > size_at_report_ ? output_size_ - size_at_report_ : 0;
    last_report_ = now;
    size_at_report_ = output_size_;
    EngineProgress progress;
    // The total is raised to the media time when the length is 0 or too short, so the done part
    // never exceeds it.
    progress.pieces = std::pair(media_time_ms_, std::max(length_ms_, media_time_ms_));
    progress.output = output_;
    progress.done = output_size_;
    progress.speed = seconds > 0.0 ? static_cast<double>(grown) / seconds : 0.0;
    progress.active = 1;
    return progress;
}

namespace {

// Hands every complete line of `buffer` to the progress reader and keeps the rest.
void handle_lines(std::string& buffer, DashProgress& progress, const DashRunRequest& request) {
    // Only the start offset moves inside the loop; the consumed text is erased once at the end. A
    // half-received line stays in the buffer and is completed by the next read.
    std::size_t start = 0;
    for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n', start)) {
        std::string_view line(buffer.data() + start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        start = end + 1;
        const auto report = progress.handle_line(line, DashProgress::Clock::now());
        if (report && request.on_progress) {
            request.on_progress(*report);
        }
    }
    buffer.erase(0, start);
}

DashRunOutcome stopped(const DashRunRequest& request, const DashProgress& progress) {
    (void)platform::remove_file(request.part);
    // The size is the last one ffmpeg reported, since the file itself is gone.
    return {false, progress.output_size()};
}

} // namespace

std::expected<DashRunOutcome, EngineError> run_dash_ffmpeg(const DashRunRequest& request) {
    auto child = platform::ChildProcess::start(
        request.ffmpeg,
        dash_arguments(request.address, request.http, request.streams, request.part),
        tool_environment(request.ffmpeg));
    if (!child) {
        return std::unexpected(EngineError::os(child.error()).context("تشغيل ffmpeg"));
    }
    DashProgress progress(request.length_ms, request.output, DashProgress::Clock::now());
    std::string out;
    std::string err;
    while (true) {
        // Checked before each read, so a stop is noticed between polls even when ffmpeg prints
        // nothing.
        if (request.stop.is_set()) {
            child->kill();
            return stopped(request, progress);
        }
        auto open = child->read_output(platform::process_poll_interval, out, err);
        if (!open) {
            return std::unexpected(EngineError::os(open.error()));
        }
        // Lines are handled before the end of output is tested, so text that arrives with the
        // final read is still reported.
        handle_lines(out, progress, request);
        if (!*open) {
            break;
        }
    }
    // Closed output does not mean that the process has exited, so its exit code is still awaited,
    // and a stop can interrupt this wait too.
    const auto code = child->wait_unless(stop_requested(request.stop));
    if (!code) {
        return std::unexpected(EngineError::os(code.error()));
    }
    if (!*code) {
        return stopped(request, progress);
    }
    if (**code != 0) {
        (void)platform::remove_file(request.part);
        return std::unexpected(
            EngineError::message(fmt::format("فشل ffmpeg: {}", tool_error_text(err))));
    }
    return DashRunOutcome{true, progress.output_size()};
}

} // namespace velmor::engine
