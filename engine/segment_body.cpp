/*
 * Moves the body of one HTTP answer into its piece of a shared download file. The loop reads a
 * chunk, waits on the limiter, cuts the chunk to the room left in the piece and hands it to a
 * buffered writer. Before each file write the writer asks the shared table for a place, and
 * afterwards it tells the table how much was written. Apart from a failed add, every ending
 * flushes the buffer first, so bytes already received are not dropped.
 */
#include "engine/segment_body.hpp"

#include "engine/http_texts.hpp"
#include "engine/request_failure.hpp"
#include "engine/write_buffer.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace velmor::engine {
namespace {

// Writes gathered bytes of one piece at its pos and counts them as delivered.
class PieceWriter {
  public:
    // The buffer calls back into this object through `this`, so a writer must stay where it was
    // built.
    PieceWriter(SharedDownload& shared, std::size_t index)
        : shared_(shared), index_(index),
          buffer_([this](std::string_view data) { return write(data); }) {}

    // Bytes the piece can still take beyond what is buffered.
    std::uint64_t room() const {
        const std::uint64_t remaining = shared_.table.bounds(index_).remaining();
        // With 100 bytes remaining and 30 buffered, 70 fit. The minimum keeps the unsigned
        // subtraction from wrapping when more is buffered than the piece still has left.
        return remaining - std::min<std::uint64_t>(buffer_.buffered(), remaining);
    }
    // Gathers `data`; bytes that waited longer than the write delay go to the file now, so
    // a slow connection still shows progress and keeps little unsaved.
    std::expected<void, EngineError> add(std::string_view data) {
        if (auto added = buffer_.add(data); !added) {
            return added;
        }
        // The buffer has just written everything out, so no bytes are waiting and no timer is
        // needed.
        if (buffer_.buffered() == 0) {
            return {};
        }
        const auto now = std::chrono::steady_clock::now();
        // Later chunks do not restart the timer, so a steady trickle of small ones cannot put off
        // the write forever.
        if (!waiting_since_) {
            waiting_since_ = now;
        }
        return now - *waiting_since_ >= shared_.write_delay ? flush()
                                                            : std::expected<void, EngineError>{};
    }
    std::expected<void, EngineError> flush() { return buffer_.flush(); }
    std::uint64_t delivered() const { return delivered_; }

  private:
    std::expected<void, EngineError> write(std::string_view data) {
        waiting_since_.reset();
        // Only `slot.length` bytes are written and counted, which may be fewer than were offered.
        const WriteSlot slot = shared_.table.begin_write(index_, data.size());
        std::expected<void, platform::OsError> written;
        {
            std::lock_guard lock(shared_.write_mutex);
            written = shared_.file.write_at(data.substr(0, slot.length), slot.offset);
        }
        // Runs after a failed write too, with a length of 0, so that a begun write is closed in
        // the table without counting bytes.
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

    SharedDownload& shared_;
    std::size_t index_;
    WriteBuffer buffer_;
    std::uint64_t delivered_ = 0;
    std::optional<std::chrono::steady_clock::time_point> waiting_since_;
};

} // namespace

BodyOutcome segment_body_loop(SharedDownload& shared, std::size_t index, HttpResponse& response) {
    using Kind = BodyOutcome::Kind;
    PieceWriter writer(shared, index);
    // A failed flush turns an ending without an error into a failure; an error that is already
    // there is kept, as it came first.
    const auto finish = [&](Kind kind, std::optional<EngineError> error = {}) {
        if (auto flushed = writer.flush(); !flushed && !error) {
            kind = Kind::failed;
            error = std::move(flushed.error());
        }
        return BodyOutcome{
            .kind = kind, .delivered = writer.delivered(), .error = std::move(error)};
    };
    while (true) {
        if (shared.stop.is_set()) {
            return finish(Kind::stopped);
        }
        auto chunk = response.next_chunk(shared.stall_timeout, shared.stop);
        if (!chunk) {
            // A stop can also surface as a failed read, so the flag decides which of the two is
            // reported.
            if (shared.stop.is_set()) {
                return finish(Kind::stopped);
            }
            return finish(Kind::failed, failure_error(std::move(chunk.error())));
        }
        if (chunk->empty()) {
            return finish(Kind::ended);
        }
        if (shared.limiter) {
            // Charges the whole chunk, including bytes that are cut off below.
            shared.limiter->wait(chunk->size(), &shared.stop);
        }
        // Read after the waits above, so the cut follows the piece's bounds as they are now.
        const std::uint64_t room = writer.room();
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(chunk->size(), room));
        if (auto added = writer.add(chunk->substr(0, take)); !added) {
            // Returns without another flush, because the write has just failed; bytes delivered by
            // earlier writes still count.
            return BodyOutcome{.kind = Kind::failed,
                               .delivered = writer.delivered(),
                               .error = std::move(added.error())};
        }
        // The piece is full. With room for 10, a chunk of 16 is cut to 10 and ends the loop
        // without reading the rest of the body; a room of 0 ends it as well.
        if (take == room) {
            return finish(Kind::done);
        }
    }
}

} // namespace velmor::engine
