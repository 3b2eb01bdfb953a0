/*
 * Runs one connection of a segmented download. A worker takes a piece from the shared table, asks
 * for its missing bytes, checks the answer and hands the body to segment_body_loop, then gives the
 * piece back and claims another. A changed source ends the worker at once, while other failures
 * are tried again after a growing pause until max_retries is used up. The table, the stop flag and
 * source_changed are shared with the other workers, so fetch_piece releases its piece on each way
 * out.
 */
#include "engine/http/segments/segment_worker.hpp"

#include "engine/http/client/content_range.hpp"
#include "engine/http/client/http_status.hpp"
#include "engine/http/http_texts.hpp"
#include "engine/http/request_failure.hpp"
#include "engine/http/segments/segment_body.hpp"
#include "engine/http/segments/source_version.hpp"
#include "engine/shared/stop_sleep.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <utility>

namespace velmor::engine {
namespace {

// A request that brought no data. Without an error it is an answer that ended empty.
// A final one (an answer from another version of the file) is not tried again.
struct Failure {
    std::optional<EngineError> error;
    bool final = false;
};

enum class Step { next_request, next_piece, stop };

std::string start_text(const std::optional<ContentRange>& range) {
    return range ? fmt::format("Some({})", range->start) : "None";
}

// Asks for the piece's missing bytes and checks that the answer is exactly them.
std::expected<std::unique_ptr<HttpResponse>, Failure> request_piece(SharedDownload& shared,
                                                                    PieceBounds bounds) {
    // Range names its last byte while bounds.end is one past it: pos 100 and end 200 give
    // bytes=100-199. fetch_piece has already ruled out an empty piece, for which the last byte
    // would lie before the first.
    const HeaderList range{{"Range", fmt::format("bytes={}-{}", bounds.pos, bounds.end - 1)}};
    auto answer = shared.client->get(shared.url, range, shared.stall_timeout, shared.stop);
    if (!answer) {
        return std::unexpected(Failure{failure_error(std::move(answer.error()))});
    }
    const HttpResponse& response = **answer;
    // A 200 answer would carry the file from byte 0, which must not land at the piece's offset.
    if (response.status() != 206) {
        return std::unexpected(Failure{EngineError::message(
            fmt::format(http_text::not_partial_message, status_with_reason(response.status())))});
    }
    const auto range_read = parse_content_range(response.header("content-range"));
    if (!range_read || range_read->start != bounds.pos) {
        return std::unexpected(Failure{EngineError::message(
            fmt::format(http_text::wrong_start_message, start_text(range_read), bounds.pos))});
    }
    if (auto change = source_change(shared.source, response, range_read)) {
        return std::unexpected(Failure{std::move(change), true});
    }
    return std::move(*answer);
}

class Worker {
  public:
    Worker(SharedDownload& shared, std::unique_ptr<HttpResponse> first_answer)
        : shared_(shared), first_answer_(std::move(first_answer)) {}

    std::expected<void, EngineError> run(std::optional<std::size_t> owned) {
        if (shared_.stop.is_set()) {
            return {};
        }
        // An owned piece is used in the first round only; the exchange empties it, so later rounds
        // claim from the table until it has nothing to give.
        while (const auto index =
                   owned ? std::exchange(owned, std::nullopt) : shared_.table.claim_segment()) {
            auto step = fetch_piece(*index);
            if (!step) {
                return std::unexpected(std::move(step.error()));
            }
            if (*step == Step::stop) {
                return {};
            }
        }
        return {};
    }

  private:
    // Fetches one owned piece until it is full, the download stops or the piece gives up.
    std::expected<Step, EngineError> fetch_piece(std::size_t index) {
        std::uint32_t attempts = 0;
        while (true) {
            // Read anew each round, so a further request starts at the current position and not at
            // the piece's start.
            const PieceBounds bounds = shared_.table.bounds(index);
            if (bounds.pos >= bounds.end || shared_.stop.is_set()) {
                return release(index);
            }
            auto outcome = read_one_answer(index, bounds);
            // Tested before the stop flag, so a changed file is reported even while the download
            // is stopping. source_changed is set before the error is returned, which lets
            // wait_for_workers see it when it takes this result.
            if (!outcome && outcome.error().final) {
                shared_.source_changed = true;
                shared_.table.release_segment(index);
                return std::unexpected(std::move(*outcome.error().error));
            }
            if (!outcome) {
                if (shared_.stop.is_set()) {
                    return release(index);
                }
                // With max_retries 3, failures 1 to 3 pause and try again and the fourth gives up.
                if (++attempts > shared_.max_retries) {
                    shared_.table.release_segment(index);
                    return std::unexpected(give_up(std::move(outcome.error()), bounds.pos));
                }
                retry_backoff_sleep(attempts, shared_.retry_backoff, shared_.stop);
                continue;
            }
            if (*outcome == Step::next_piece) {
                return release(index);
            }
            // Data arrived, so only failures in a row count against max_retries.
            attempts = 0;
        }
    }

    // One request and its body: next_piece when the piece is full or the download stops,
    // next_request after an answer that delivered data, a failure when it delivered none.
    std::expected<Step, Failure> read_one_answer(std::size_t index, PieceBounds bounds) {
        // The move leaves first_answer_ null, so it serves one piece and later calls send a
        // request.
        std::unique_ptr<HttpResponse> response = std::move(first_answer_);
        if (!response) {
            auto requested = request_piece(shared_, bounds);
            if (!requested) {
                return std::unexpected(std::move(requested.error()));
            }
            response = std::move(*requested);
        }
        BodyOutcome outcome = segment_body_loop(shared_, index, *response);
        using Kind = BodyOutcome::Kind;
        if (outcome.kind == Kind::done || outcome.kind == Kind::stopped) {
            return Step::next_piece;
        }
        // An error after some data is dropped, since the next request carries on behind the
        // delivered bytes.
        if (outcome.delivered > 0) {
            return Step::next_request;
        }
        return std::unexpected(Failure{std::move(outcome.error)});
    }

    Step release(std::size_t index) {
        shared_.table.release_segment(index);
        return shared_.stop.is_set() ? Step::stop : Step::next_piece;
    }

    static EngineError give_up(Failure failure, std::uint64_t request_start) {
        if (!failure.error) {
            return EngineError::message(
                fmt::format(http_text::ended_without_data_message, request_start));
        }
        return std::move(*failure.error)
            .context(fmt::format(http_text::piece_failed_context, request_start));
    }

    SharedDownload& shared_;
    std::unique_ptr<HttpResponse> first_answer_;
};

} // namespace

std::expected<void, EngineError> segment_worker(SharedDownload& shared,
                                                std::optional<std::size_t> owned,
                                                std::unique_ptr<HttpResponse> first_answer) {
    return Worker(shared, std::move(first_answer)).run(owned);
}

void retry_backoff_sleep(std::uint32_t attempt, std::chrono::milliseconds base,
                         const StopFlag& stop) {
    // Attempts 1, 2, 3 and 4 wait 2, 4, 8 and 16 times base, so 500 ms gives 1, 2, 4 and 8 s. The
    // cap at 4 also keeps the shift within the width of the type.
    sleep_unless_stopped(base * (1u << std::min<std::uint32_t>(attempt, 4)), stop);
}

} // namespace velmor::engine
