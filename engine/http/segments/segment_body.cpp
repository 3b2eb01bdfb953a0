/*
 * Moves one answer's body into one piece of the shared file, chunk by chunk, until the piece is
 * full, the body ends, a read or write fails, or a stop is seen. Another worker may lower the
 * piece's end at any moment, so the room left is asked from the table again rather than
 * remembered. Each write is reserved in the table first and counted afterwards.
 */
#include "engine/http/segments/segment_body.hpp"

#include "engine/http/http_texts.hpp"
#include "engine/http/request_failure.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace velmor::engine {
namespace {

// Writes received bytes of one piece at its pos and counts them as delivered.
class PieceWriter {
  public:
    PieceWriter(SharedDownload& shared, std::size_t index) : shared_(shared), index_(index) {}

    // Bytes the piece can still take.
    std::uint64_t room() const { return shared_.table.bounds(index_).remaining(); }

    // The slot can be shorter than `data` if a split came in between; the surplus then belongs to
    // the new piece and is dropped here.
    std::expected<void, EngineError> write(std::string_view data) {
        const WriteSlot slot = shared_.table.begin_write(index_, data.size());
        std::expected<void, platform::OsError> written;
        {
            std::lock_guard lock(shared_.write_mutex);
            written = shared_.file.write_at(data.substr(0, slot.length), slot.offset);
        }
        // Runs after a failed write too: counting 0 bytes frees the reservation and leaves pos
        // where it was, so those bytes are still to be fetched.
        shared_.table.finish_write(index_, written ? slot.length : 0);
        if (!written) {
            return std::unexpected(
                EngineError::os(written.error()).context(std::string(http_text::write_context)));
        }
        // Overlaps the write-back with the download, so the final flush finds little to do.
        shared_.file.start_writeback(slot.offset, slot.length);
        delivered_ += slot.length;
        return {};
    }
    std::uint64_t delivered() const { return delivered_; }

  private:
    SharedDownload& shared_;
    std::size_t index_;
    std::uint64_t delivered_ = 0;
};

} // namespace

BodyOutcome segment_body_loop(SharedDownload& shared, std::size_t index, HttpResponse& response) {
    using Kind = BodyOutcome::Kind;
    PieceWriter writer(shared, index);
    const auto finish = [&](Kind kind, std::optional<EngineError> error = {}) {
        return BodyOutcome{
            .kind = kind, .delivered = writer.delivered(), .error = std::move(error)};
    };
    while (true) {
        if (shared.stop.is_set()) {
            return finish(Kind::stopped);
        }
        const Gathering gathering{.max_wait = shared.write_delay,
                                  .enough = writer.room(),
                                  .limiter = shared.limiter.get()};
        auto chunk = response.next_chunk(shared.stall_timeout, shared.stop, gathering);
        if (!chunk) {
            // A stop can itself break off the wait, and that must not be reported as a failure.
            if (shared.stop.is_set()) {
                return finish(Kind::stopped);
            }
            return finish(Kind::failed, failure_error(std::move(chunk.error())));
        }
        if (chunk->empty()) {
            return finish(Kind::ended);
        }
        // Read again because the end may have moved during the wait for the chunk.
        const std::uint64_t room = writer.room();
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(chunk->size(), room));
        if (take > 0) {
            if (auto written = writer.write(chunk->substr(0, take)); !written) {
                return finish(Kind::failed, std::move(written.error()));
            }
        }
        // With 100 bytes of room and a chunk of 300, 100 are written and the piece is done. A room
        // of 0 also ends here, with nothing written.
        if (take == room) {
            return finish(Kind::done);
        }
    }
}

} // namespace velmor::engine
