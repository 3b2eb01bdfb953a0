#include "engine/http/segments/segmented_download.hpp"

#include "engine/http/http_texts.hpp"
#include "engine/http/part_file.hpp"
#include "engine/http/segments/progress_loop.hpp"
#include "engine/http/segments/segment_worker.hpp"
#include "engine/http/segments/shared_download.hpp"
#include "engine/http/segments/task_group.hpp"
#include "engine/shared/companion_files.hpp"
#include "engine/shared/resume_state.hpp"

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

namespace velmor::engine {
namespace {

struct PartialFile {
    platform::File file;
    std::vector<Segment> segments;
    bool resumed = false;
};

EngineError os_error_in(std::string_view context, const platform::OsError& error) {
    return EngineError::os(error).context(std::string(context));
}

// Reopens the partial file of a matching saved state, or creates and sizes a fresh one.
std::expected<PartialFile, EngineError>
open_partial_file(const ProbeResult& probe, const SegmentedSetup& setup, std::uint64_t total) {
    const auto saved = load_saved_state(setup.target);
    if (saved &&
        can_resume(*saved, probe.etag, probe.last_modified, total, part_path(setup.target))) {
        auto file = platform::File::open(part_path(setup.target), platform::OpenMode::read_write);
        if (!file) {
            return std::unexpected(os_error_in(http_text::open_part_context, file.error()));
        }
        std::vector<Segment> segments = saved->segments;
        std::ranges::for_each(segments, [](Segment& segment) { segment.active = false; });
        return PartialFile{std::move(*file), std::move(segments), true};
    }
    auto file = create_part_file(setup.target, setup.picked_name);
    if (!file) {
        return std::unexpected(os_error_in(http_text::create_part_context, file.error()));
    }
    if (auto reserved = file->reserve(total); !reserved) {
        // Nothing can resume from a file without its size: it goes, so a retry can use its name.
        file->close();
        (void)platform::remove_file(part_path(setup.target));
        return std::unexpected(os_error_in(http_text::reserve_context, reserved.error()));
    }
    return PartialFile{std::move(*file), {Segment{.start = 0, .pos = 0, .end = total}}, false};
}

SavedState state_template(const DownloadOptions& options, const ProbeResult& probe,
                          std::uint64_t total) {
    return SavedState{.url = options.url,
                      .total = total,
                      .etag = probe.etag,
                      .last_modified = probe.last_modified,
                      .segments = {}};
}

// Judges by position alone: with 0-500 at pos 500 and 500-1000 at pos 900 the file is not
// complete. A zero-length piece counts as full.
bool is_complete(const std::vector<Segment>& segments) {
    return std::ranges::all_of(segments, [](const Segment& s) { return s.pos >= s.end; });
}

// Starts the workers; the first one of a fresh download keeps reading the probe's answer
// when that answer holds the file from its first byte.
void start_workers(TaskGroup& workers, SharedDownload& shared, ProbeResult& probe, bool resumed,
                   std::uint64_t connections) {
    std::uint64_t plain = connections;
    if (!resumed) {
        // Claimed before a thread starts, so the worker that gets the probe's answer also holds
        // the piece its body belongs to. With 4 connections a fresh download starts this worker
        // and 3 plain ones, a resumed one 4 plain ones.
        const auto first = shared.table.claim_segment();
        auto answer = probe.starts_at_zero() ? std::move(probe.response) : nullptr;
        workers.start([&shared, first, answer = std::move(answer)]() mutable {
            return segment_worker(shared, first, std::move(answer));
        });
        --plain;
    }
    for (std::uint64_t i = 0; i < plain; ++i) {
        workers.start([&shared] { return segment_worker(shared, std::nullopt, nullptr); });
    }
}

// Matches the context text that source_version.cpp puts on its errors; both places must use the
// same constant.
bool tells_of_a_change(const EngineError& error) {
    return error.plain() == http_text::source_changed_context;
}

// Waits for every worker in the order they end. The first failure stops the others and is
// kept, unless a later one tells of another version of the file; the rest are dropped.
// A failure stops only the workers: the download's own stop flag stays the caller's, so a
// failure never reads as a stop that someone asked for.
std::optional<EngineError> wait_for_workers(TaskGroup& workers, SharedDownload& shared) {
    std::optional<EngineError> kept;
    while (auto ended = workers.next_finished()) {
        if (*ended) {
            continue;
        }
        shared.stop.set();
        if (!kept || (tells_of_a_change(ended->error()) && !tells_of_a_change(*kept))) {
            kept = std::move(ended->error());
        }
    }
    return kept;
}

struct Outcome {
    TableSnapshot table;
    std::optional<EngineError> worker_error;
};

// Runs the workers and the progress task until every worker has ended.
Outcome transfer(SharedDownload& shared, ProbeResult& probe, const ProgressLoopSetup& progress,
                 bool resumed, const DownloadOptions& options) {
    TaskGroup workers;
    start_workers(workers, shared, probe, resumed, options.effective_connections());
    std::jthread reporter([&shared, &progress](std::stop_token token) {
        progress_loop(std::move(token), shared, progress);
    });
    auto worker_error = wait_for_workers(workers, shared);
    reporter.request_stop();
    reporter.join();
    return {shared.table.snapshot(), std::move(worker_error)};
}

// Moves the finished partial file to the target once its data is on the disk.
std::expected<void, EngineError> complete(SharedDownload& shared, const SegmentedSetup& setup) {
    // The order matters: data is synced before the target name points to it, and the saved state
    // goes last, so a failed sync or move leaves it in place.
    if (auto synced = shared.file.sync_data(); !synced) {
        return std::unexpected(os_error_in(http_text::sync_context, synced.error()));
    }
    shared.file.close();
    if (auto moved = platform::replace_file(part_path(setup.target), setup.target); !moved) {
        return std::unexpected(os_error_in(http_text::rename_context, moved.error()));
    }
    remove_saved_state(setup.target);
    return {};
}

// Saves the state of an unfinished download; a worker's failure is then the call's error.
std::expected<void, EngineError> keep_for_resume(SharedDownload& shared,
                                                 const SegmentedSetup& setup, SavedState state,
                                                 std::optional<EngineError> worker_error) {
    (void)shared.file.sync_data();
    // A failed save is returned in place of the worker's error. With neither, the call succeeds
    // with an incomplete result.
    if (auto saved = save_saved_state(setup.target, state); !saved) {
        return saved;
    }
    if (worker_error) {
        return std::unexpected(
            std::move(*worker_error).context(std::string(http_text::paused_with_state_context)));
    }
    return {};
}

// Throws away what was fetched of a file that changed on the server, so that no later
// call resumes from it.
std::unexpected<EngineError> discard_changed(SharedDownload& shared, const SegmentedSetup& setup,
                                             EngineError change) {
    shared.file.close();
    (void)platform::remove_file(part_path(setup.target));
    remove_saved_state(setup.target);
    return std::unexpected(std::move(change));
}

} // namespace

std::expected<TransferResult, EngineError>
segmented_download(ProbeResult probe, const SegmentedSetup& setup, const DownloadOptions& options) {
    // The probe must have found a size; the caller has to make sure of it before choosing this
    // path.
    const std::uint64_t total = *probe.total;
    auto partial = open_partial_file(probe, setup, total);
    if (!partial) {
        return std::unexpected(std::move(partial.error()));
    }
    // start_workers uses the probe's answer for a fresh download only, so a resumed one lets go of
    // it before the workers send their requests.
    if (partial->resumed) {
        probe.response.reset();
    }
    // Built in place because its mutex and atomic cannot be moved. Its stop flag is linked to the
    // caller's: a stop by the caller reaches the workers, while a changed source can stop them
    // without setting the caller's flag.
    SharedDownload shared{
        .url = options.url,
        .stall_timeout = options.stall_timeout,
        .client = setup.client,
        .stop = StopFlag::linked_to(options.stop),
        .file = std::move(partial->file),
        .write_delay = options.timings.write_delay,
        .table = SegmentTable(std::move(partial->segments), options.effective_min_piece()),
        .limiter = options.limiter,
        .max_retries = options.max_retries,
        .retry_backoff = options.timings.retry_backoff,
        .source = {.etag = probe.etag, .last_modified = probe.last_modified, .total = total}};
    const ProgressLoopSetup progress{.state_template = state_template(options, probe, total),
                                     .target = setup.target,
                                     .total = total,
                                     .on_progress = options.on_progress,
                                     .interval = options.timings.progress_interval};
    Outcome outcome = transfer(shared, probe, progress, partial->resumed, options);
    // Checked before the pieces are judged, since bytes of a changed source must not become the
    // target. The worker that sets source_changed also returns an error, so worker_error holds a
    // value.
    if (shared.source_changed) {
        return discard_changed(shared, setup, std::move(*outcome.worker_error));
    }
    const auto& segments = outcome.table.segments;
    // Sent once the reporter has ended and before the file is moved, for an incomplete download
    // too.
    if (options.on_progress) {
        options.on_progress(progress_snapshot(setup.target, total, segments, 0.0, true));
    }
    // The pieces decide, not the workers: when each piece is full, a kept worker error is dropped
    // and the file is completed.
    const TransferFlags flags{
        .completed = is_complete(segments), .resumed = partial->resumed, .ranged = true};
    SavedState state = clone_state_template(progress.state_template);
    state.segments = segments;
    auto ended = flags.completed ? complete(shared, setup)
                                 : keep_for_resume(shared, setup, std::move(state),
                                                   std::move(outcome.worker_error));
    if (!ended) {
        return std::unexpected(std::move(ended.error()));
    }
    return transfer_result_http(setup.target, flags, total, outcome.table.downloaded, setup.started,
                                segments.size());
}

} // namespace velmor::engine
