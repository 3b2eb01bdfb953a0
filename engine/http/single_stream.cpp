/*
 * Saves one HTTP answer's body to the target's partial file as a single sequential stream, then
 * moves that file to the target's name. The entry function creates the partial file, drops any
 * saved resume state and hands the open file to a stream object, which alternates between reading
 * a chunk and writing it until the body ends. Only the end of the body leads to the completing
 * steps. A stop, a read or write error or a wrong length comes back as an error, and the entry
 * function then removes the partial file.
 */
#include "engine/http/single_stream.hpp"

#include "engine/http/http_texts.hpp"
#include "engine/http/part_file.hpp"
#include "engine/http/request_failure.hpp"
#include "engine/shared/companion_files.hpp"
#include "engine/shared/resume_state.hpp"

#include <fmt/format.h>
#include <string>
#include <utility>

namespace velmor::engine {
namespace {

using Clock = std::chrono::steady_clock;

// With a known total the report holds one segment from 0 to that total, with `done` as its
// position; without one the segment list stays empty.
void report_stream_progress(const DownloadOptions& options, const StreamSetup& setup,
                            std::uint64_t done, double speed, std::uint64_t active) {
    if (!options.on_progress) {
        return;
    }
    EngineProgress report;
    report.total = setup.total;
    report.output = setup.target;
    if (setup.total) {
        report.segments.emplace_back(0, done, *setup.total);
    }
    report.done = done;
    report.speed = speed;
    report.active = active;
    options.on_progress(report);
}

std::unexpected<EngineError> os_failure(const platform::OsError& error) {
    return std::unexpected(EngineError::os(error));
}

// Serves one body and keeps references to the setup and options, so both must outlive it.
class Stream {
  public:
    Stream(const StreamSetup& setup, const DownloadOptions& options, platform::File file)
        : setup_(setup), options_(options), file_(std::move(file)) {}

    std::expected<TransferResult, EngineError> run(HttpResponse& response) {
        while (true) {
            auto chunk = response.next_chunk(
                options_.stall_timeout, options_.stop,
                {.max_wait = options_.timings.write_delay, .limiter = options_.limiter.get()});
            // Tested before the stop flag, so a body that has fully arrived still completes when a
            // stop comes at the same moment.
            if (chunk && chunk->empty()) {
                return complete();
            }
            // Tested before the chunk's error, so a read cut short by the stop gives the stop
            // message. A chunk that arrived with the stop is not written.
            if (options_.stop.is_set()) {
                return std::unexpected(
                    EngineError::message(std::string(http_text::stream_stopped_message)));
            }
            if (!chunk) {
                return std::unexpected(failure_error(std::move(chunk.error())));
            }
            if (auto taken = take(*chunk); !taken) {
                return std::unexpected(std::move(taken.error()));
            }
        }
    }

  private:
    std::expected<void, EngineError> take(std::string_view chunk) {
        if (auto written = file_.write_all(chunk); !written) {
            return os_failure(written.error());
        }
        done_ += chunk.size();
        const auto now = Clock::now();
        // Speed is the average since the start, not the current rate: 50 MB after 10 s reports 5
        // MB/s.
        if (now - last_report_ > options_.timings.stream_report_interval) {
            last_report_ = now;
            const double seconds = std::chrono::duration<double>(now - setup_.started).count();
            report_stream_progress(options_, setup_, done_, static_cast<double>(done_) / seconds,
                                   1);
        }
        return {};
    }

    std::expected<TransferResult, EngineError> complete() {
        // With an exact length of 1000, a body ending at 900 fails here, before the target is
        // touched.
        if (setup_.exact_length && done_ != *setup_.exact_length) {
            return std::unexpected(EngineError::message(
                fmt::format(http_text::stream_length_message, done_, *setup_.exact_length)));
        }
        // Syncing comes before the move, so the target's name is not given to data still waiting
        // to be written.
        if (auto synced = file_.sync_data(); !synced) {
            return os_failure(synced.error());
        }
        file_.close();
        if (auto moved = platform::replace_file(part_path(setup_.target), setup_.target); !moved) {
            return os_failure(moved.error());
        }
        // Sent regardless of the interval, so even a very short download reports its final count.
        report_stream_progress(options_, setup_, done_, 0.0, 0);
        return transfer_result_http(setup_.target, {.completed = true}, setup_.total, done_,
                                    setup_.started, 1);
    }

    const StreamSetup& setup_;
    const DownloadOptions& options_;
    platform::File file_;
    std::uint64_t done_ = 0;
    Clock::time_point last_report_ = Clock::now();
};

} // namespace

std::expected<TransferResult, EngineError> single_stream_download(HttpResponse& response,
                                                                  const StreamSetup& setup,
                                                                  const DownloadOptions& options) {
    auto file = create_part_file(setup.target, setup.picked_name);
    if (!file) {
        return os_failure(file.error());
    }
    // The partial file now starts again from its first byte: a state saved by an earlier
    // segmented call no longer describes it, however this stream ends.
    remove_saved_state(setup.target);
    // The temporary stream and the file it owns are destroyed when this statement ends, before the
    // removal below.
    auto result = Stream(setup, options, std::move(*file)).run(response);
    if (!result) {
        // Nothing can continue a stream: a stopped or failed one leaves no partial file.
        (void)platform::remove_file(part_path(setup.target));
    }
    return result;
}

} // namespace velmor::engine
