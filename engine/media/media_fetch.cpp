/*
 * Fetches one file over HTTP into a temporary path and puts it in place only after the whole body
 * is written and synced. Each attempt holds a transfer slot for the request and the body, then
 * syncs, closes and renames without it. Failed attempts are repeated after a pause until the
 * attempts run out. The stop and abort flags are checked between these steps, and both end the
 * fetch as stopped, with the temporary file removed.
 */
#include "engine/media/media_fetch.hpp"

#include "engine/media/media_texts.hpp"
#include "engine/shared/stop_sleep.hpp"
#include "platform/file.hpp"

#include <fmt/format.h>

namespace velmor::engine {
namespace {

using Kind = SegmentOutcome::Kind;

// One attempt ends like a whole fetch: done, stopped, or failed with its error.
using Attempt = SegmentOutcome;

Attempt attempt_failure(EngineError error) {
    return {Kind::failed, 0, std::move(error)};
}

Attempt request_failure(RequestError failure) {
    // A stop is an ending of its own: it carries no error and the retry loop does not try again
    // after it.
    if (failure.kind == RequestFailure::stopped) {
        return {Kind::stopped, 0, std::nullopt};
    }
    return attempt_failure(media_request_error(std::move(failure)));
}

bool halted(const FetchContext& context) {
    return context.stop.is_set() || context.abort.is_set();
}

// Sleeps for the pause before a further attempt; false when a stop came meanwhile.
bool pause_before(int attempt, const FetchContext& context) {
    // `attempt` is the number of the attempt about to start, 2 or more, so the first pause already
    // shifts by one: 400 ms * 2 = 800 ms.
    const auto pause = context.timings.retry_base * (1 << (attempt - 1));
    sleep_unless(pause, [&context] { return halted(context); });
    // The flags are read again to tell a pause that ran its full length from one cut short by a
    // halt.
    return !halted(context);
}

Attempt stream_body(const FetchContext& context, HttpResponse& response,
                    const platform::File& file) {
    Attempt attempt{Kind::done, 0, std::nullopt};
    while (true) {
        auto chunk =
            response.next_chunk(context.timings.stall, context.stop, {.limiter = context.limiter});
        if (!chunk) {
            return request_failure(std::move(chunk.error()));
        }
        // An empty chunk marks the end of the body.
        if (chunk->empty()) {
            return attempt;
        }
        // The read above is given the stop flag alone, so an abort raised by another fetch is
        // noticed here, before the chunk is written.
        if (halted(context)) {
            return {Kind::stopped, 0, std::nullopt};
        }
        if (auto written = file.write_all(*chunk); !written) {
            return attempt_failure(EngineError::os(written.error()));
        }
        attempt.bytes += chunk->size();
    }
}

// Holds one of the context's transfer slots, when it has them, for its lifetime.
class TransferSlot {
  public:
    explicit TransferSlot(std::counting_semaphore<>* slots) : slots_(slots) {
        if (slots_ != nullptr) {
            slots_->acquire();
        }
    }
    ~TransferSlot() {
        if (slots_ != nullptr) {
            slots_->release();
        }
    }
    // A copy would release the same slot a second time.
    TransferSlot(const TransferSlot&) = delete;
    TransferSlot& operator=(const TransferSlot&) = delete;

  private:
    std::counting_semaphore<>* slots_;
};

// A body received whole into the still open temporary file, or how the attempt ended.
struct Received {
    Attempt attempt;
    platform::File file;
};

Received receive(const FetchContext& context, const MediaJob& job,
                 const std::filesystem::path& temporary) {
    const TransferSlot slot(context.transfers);
    // Waiting for a slot can take long and does not watch the flags, so they are read again before
    // a request is sent.
    if (halted(context)) {
        return {{Kind::stopped, 0, std::nullopt}, {}};
    }
    auto response = context.client.get(job.url, {}, context.timings.stall, context.stop);
    if (!response) {
        return {request_failure(std::move(response.error())), {}};
    }
    // Checked before the file is opened, so the body of an error answer is never written as media.
    if (auto status = (*response)->status_error()) {
        return {attempt_failure(std::move(*status)), {}};
    }
    // Truncating drops what an earlier attempt left, so the bytes of two attempts never mix.
    auto file = platform::File::open(temporary, platform::OpenMode::create_truncate);
    if (!file) {
        return {attempt_failure(EngineError::os(file.error())), {}};
    }
    Attempt attempt = stream_body(context, **response, *file);
    return {std::move(attempt), std::move(*file)};
}

Attempt fetch_once(const FetchContext& context, const MediaJob& job,
                   const std::filesystem::path& temporary) {
    auto [attempt, file] = receive(context, job, temporary);
    if (attempt.kind != Kind::done) {
        return attempt;
    }
    // The data is synced before the rename, so that after a crash the final name does not stand
    // for contents that never reached the disk.
    if (auto synced = file.sync_data(); !synced) {
        return attempt_failure(EngineError::os(synced.error()));
    }
    // Closed before the rename because some platforms refuse to move a file that is still open.
    file.close();
    if (auto renamed = platform::replace_file(temporary, job.path); !renamed) {
        return attempt_failure(EngineError::os(renamed.error()));
    }
    return attempt;
}

// The removal is best effort: its result is ignored, since the fetch ends as stopped either way.
SegmentOutcome stopped(const std::filesystem::path& temporary) {
    (void)platform::remove_file(temporary);
    return {Kind::stopped, 0, std::nullopt};
}

} // namespace

std::filesystem::path fetch_temporary_path(const std::filesystem::path& path) {
    auto temporary = path;
    temporary.replace_extension("tmp");
    // A path that already ends in ".tmp" would be its own temporary file, so it gets a second
    // suffix: "a.ts" gives "a.tmp", but "a.tmp" gives "a.tmp.tmp".
    if (temporary == path) {
        temporary += ".tmp";
    }
    return temporary;
}

SegmentOutcome media_fetch_to_file(const FetchContext& context, const MediaJob& job) {
    const auto temporary = fetch_temporary_path(job.path);
    std::optional<EngineError> last;
    for (int attempt = 1; attempt <= media_fetch_attempts; ++attempt) {
        if (halted(context) || (attempt > 1 && !pause_before(attempt, context))) {
            return stopped(temporary);
        }
        Attempt result = fetch_once(context, job, temporary);
        if (result.kind == Kind::done) {
            return result;
        }
        // An attempt that failed while a halt came in also counts as stopped, so the fetches ended
        // by an abort do not each report an error.
        if (result.kind == Kind::stopped || halted(context)) {
            return stopped(temporary);
        }
        last = std::move(result.failure);
    }
    (void)platform::remove_file(temporary);
    // Reached only after every attempt has failed, and each failure sets `last`, so it holds a
    // value as long as at least one attempt is allowed. The message wraps the cause of the final
    // attempt.
    return {Kind::failed, 0, std::move(*last).context(fmt::format("تحميل {}", job.url))};
}

} // namespace velmor::engine
