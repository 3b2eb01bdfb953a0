/*
 * Runs a batch of file fetches on worker threads while the calling thread does the bookkeeping.
 * Workers claim job indexes from an atomic counter and push one outcome per job into a locked
 * queue. The caller pops exactly as many outcomes as there are jobs and feeds them to the progress
 * counter, which therefore needs no lock. The first failure sets the abort flag, yet the remaining
 * jobs still deliver their outcomes.
 */
#include "engine/media/hls/segment_jobs.hpp"

#include "engine/shared/connection_count.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

namespace velmor::engine {
namespace {

using Clock = std::chrono::steady_clock;

// Finished fetches, handed from the workers to the calling thread in finishing order.
class OutcomeQueue {
  public:
    void push(SegmentOutcome outcome) {
        {
            std::lock_guard lock(mutex_);
            outcomes_.push_back(std::move(outcome));
        }
        ready_.notify_one();
    }

    SegmentOutcome pop() {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups and an outcome pushed before the wait began,
        // whose notification would otherwise be missed.
        ready_.wait(lock, [this] { return !outcomes_.empty(); });
        SegmentOutcome outcome = std::move(outcomes_.front());
        outcomes_.pop_front();
        return outcome;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<SegmentOutcome> outcomes_;
};

// The counters of the fetching phase and its progress reports.
class FetchProgress {
  public:
    FetchProgress(const SegmentJobs& jobs, const MediaTimings& timings)
        : jobs_(jobs), timings_(timings), last_report_(Clock::now()), window_start_(last_report_) {
        // Files found at the start count as pieces but add no bytes, so they don't inflate the
        // speed.
        run_.pieces_done = jobs.found;
    }

    void report_start() {
        report(0.0, std::min<std::uint64_t>(jobs_.pending.size(), jobs_.connections));
    }

    // Counts one finished fetch; gives true when it is the first failure.
    bool count(SegmentOutcome outcome) {
        bool first_failure = false;
        // A stopped outcome changes no counter, and failures after the first are dropped.
        if (outcome.kind == SegmentOutcome::Kind::done) {
            ++run_.pieces_done;
            run_.bytes += outcome.bytes;
        } else if (outcome.kind == SegmentOutcome::Kind::failed && !run_.failure) {
            run_.failure = std::move(outcome.failure);
            first_failure = true;
        }
        maybe_report();
        return first_failure;
    }

    SegmentRun finish() && { return std::move(run_); }

  private:
    void maybe_report() {
        const auto now = Clock::now();
        // The report for the last piece skips the interval, otherwise the final count could go
        // unreported.
        if (now - last_report_ <= timings_.report_interval && run_.pieces_done != jobs_.total) {
            return;
        }
        last_report_ = now;
        const double window = std::chrono::duration<double>(now - window_start_).count();
        const double speed =
            window > 0.0 ? static_cast<double>(run_.bytes - window_bytes_) / window : 0.0;
        // The window restarts only after its speed is taken, so 3,000,000 bytes over 2.5 s still
        // read as 1,200,000 per second.
        if (window > std::chrono::duration<double>(timings_.speed_window).count()) {
            window_start_ = now;
            window_bytes_ = run_.bytes;
        }
        report(speed, std::min(jobs_.total - run_.pieces_done, jobs_.connections));
    }

    void report(double speed, std::uint64_t active) const {
        if (!jobs_.on_progress) {
            return;
        }
        EngineProgress progress;
        progress.pieces = std::pair(run_.pieces_done, jobs_.total);
        progress.output = jobs_.output;
        progress.done = run_.bytes;
        progress.speed = speed;
        progress.active = active;
        jobs_.on_progress(progress);
    }

    const SegmentJobs& jobs_;
    const MediaTimings& timings_;
    SegmentRun run_;
    Clock::time_point last_report_;
    Clock::time_point window_start_;
    std::uint64_t window_bytes_ = 0;
};

} // namespace

SegmentRun run_segment_jobs(const FetchContext& context, const SegmentJobs& jobs) {
    FetchProgress progress(jobs, context.timings);
    progress.report_start();
    // Declared before `workers`, as are the counter, semaphore and context: the jthreads are
    // destroyed, and so joined, first, and no worker outlives what it references.
    OutcomeQueue finished;
    std::atomic<std::size_t> next{0};
    // 8 connections with 3 pending files give 3 transfers and 3 workers; with 20 files, 8 and 16.
    const auto transfer_count =
        std::min<std::size_t>(usable_connections(jobs.connections), jobs.pending.size());
    std::counting_semaphore<> transfers(static_cast<std::ptrdiff_t>(transfer_count));
    FetchContext limited = context;
    limited.transfers = &transfers;
    // Twice as many workers as transfers, so that flushing a finished file overlaps the
    // next transfer.
    const auto worker_count = std::min(2 * transfer_count, jobs.pending.size());
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < worker_count; ++i) {
        workers.emplace_back([&] {
            for (auto index = next++; index < jobs.pending.size(); index = next++) {
                finished.push(media_fetch_to_file(limited, jobs.pending[index]));
            }
        });
    }
    // Each pop blocks, so a job without an outcome would hang this loop; workers therefore keep
    // claiming indexes after an abort.
    for (std::size_t count = 0; count < jobs.pending.size(); ++count) {
        if (progress.count(finished.pop())) {
            context.abort.set();
        }
    }
    return std::move(progress).finish();
}

} // namespace velmor::engine
