/*
 * Watches a running segmented download from the side: each round takes one copy of the segment
 * table and uses it for both the saved state and the progress report, so the two agree. Workers
 * keep writing meanwhile, and the table's lock is held just for the copy. The speed window and the
 * last saved pieces live as long as one call of the loop.
 */
#include "engine/http/segments/progress_loop.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace velmor::engine {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes per second over the newest readings of the downloaded counter.
class SpeedSamples {
  public:
    // Averages over the kept window: six readings 500 ms apart span 2.5 s, so 5,000,000 new bytes
    // give 2,000,000 per second. The first reading is its own oldest, which makes the time zero
    // and the speed 0.
    double add(Clock::time_point now, std::uint64_t downloaded) {
        samples_.emplace_back(now, downloaded);
        if (samples_.size() > kept) {
            samples_.pop_front();
        }
        const auto [oldest_at, oldest_bytes] = samples_.front();
        const double seconds = std::chrono::duration<double>(now - oldest_at).count();
        return seconds > 0.0 ? static_cast<double>(downloaded - oldest_bytes) / seconds : 0.0;
    }

  private:
    static constexpr std::size_t kept = 6;
    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
};

// `active` is left out, since a piece changing hands alone alters nothing on the disk.
bool same_pieces(const std::vector<Segment>& a, const std::vector<Segment>& b) {
    return std::ranges::equal(a, b, [](const Segment& x, const Segment& y) {
        return x.start == y.start && x.pos == y.pos && x.end == y.end;
    });
}

// Syncs the data and saves the copy as the resume state, unless the copy shows the same
// pieces as the state saved last: that state still tells all there is.
class StateSaver {
  public:
    StateSaver(const SharedDownload& shared, const ProgressLoopSetup& setup)
        : shared_(shared), setup_(setup) {}

    void save(const std::vector<Segment>& segments) {
        if (saved_ && same_pieces(*saved_, segments)) {
            return;
        }
        // The copy was taken before this sync, so the bytes it counts are covered. A failed sync
        // or save leaves `saved_` as it was, and a later round tries again.
        if (!shared_.file.sync_data()) {
            return;
        }
        SavedState state = clone_state_template(setup_.state_template);
        state.segments = segments;
        if (save_saved_state(setup_.target, state)) {
            saved_ = std::move(state.segments);
        }
    }

  private:
    const SharedDownload& shared_;
    const ProgressLoopSetup& setup_;
    std::optional<std::vector<Segment>> saved_;
};

} // namespace

EngineProgress progress_snapshot(const std::filesystem::path& output,
                                 std::optional<std::uint64_t> total,
                                 const std::vector<Segment>& segments, double speed, bool ranges) {
    EngineProgress report;
    report.total = total;
    report.output = output;
    report.speed = speed;
    report.ranges = ranges;
    report.segments.reserve(segments.size());
    for (const Segment& segment : segments) {
        report.segments.emplace_back(segment.start, segment.pos, segment.end);
        // Includes bytes a resumed piece already had, unlike the table's `downloaded` counter that
        // feeds the speed.
        report.done += segment.pos - segment.start;
        report.active += segment.active ? 1 : 0;
    }
    return report;
}

void progress_loop(std::stop_token token, SharedDownload& shared, const ProgressLoopSetup& setup) {
    std::mutex mutex;
    std::condition_variable_any wake;
    SpeedSamples samples;
    StateSaver saver(shared, setup);
    std::uint64_t ticks = 0;
    auto next_tick = Clock::now();
    while (!token.stop_requested()) {
        ++ticks;
        const TableSnapshot copy = shared.table.snapshot();
        if (ticks % 2 == 0) {
            saver.save(copy.segments);
        }
        if (setup.on_progress) {
            const double speed = samples.add(Clock::now(), copy.downloaded);
            setup.on_progress(
                progress_snapshot(setup.target, setup.total, copy.segments, speed, true));
        }
        // Keeps a steady beat but drops missed ones: a round due at 1000 ms that ends at 1700 ms
        // is followed at once, not by a burst of late rounds.
        next_tick = std::max(next_tick + setup.interval, Clock::now());
        std::unique_lock lock(mutex);
        // Nothing notifies `wake`; the predicate stays false, so the wait ends at the deadline or
        // as soon as a stop is requested.
        wake.wait_until(lock, token, next_tick, [] { return false; });
    }
}

} // namespace velmor::engine
