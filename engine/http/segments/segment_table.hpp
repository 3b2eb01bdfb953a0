#pragma once

#include "engine/shared/resume_state.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace velmor::engine {

struct TableSnapshot {
    std::vector<Segment> segments;
    // Bytes written during this call.
    std::uint64_t downloaded = 0;
};

struct PieceBounds {
    std::uint64_t pos = 0;
    std::uint64_t end = 0;

    std::uint64_t remaining() const { return pos < end ? end - pos : 0; }
};

// A stretch of a piece reserved for one write: `offset` is the piece's pos.
struct WriteSlot {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Which byte ranges of a segmented download are fetched, being fetched and by whom.
// One lock guards everything; no caller holds it across I/O. A piece's owner writes
// outside the lock: the bytes between its pos and the end of a write in flight are
// reserved, so a split never cuts below them.
class SegmentTable {
  public:
    SegmentTable(std::vector<Segment> segments, std::uint64_t min_piece);

    // The first idle unfinished piece, else the upper half of the active piece with the
    // most bytes left when that leaves both halves at least `min_piece`; the caller owns it.
    std::optional<std::size_t> claim_segment();
    void release_segment(std::size_t index);

    PieceBounds bounds(std::size_t index) const;
    // Reserves up to `length` bytes of the piece from its pos, honouring its current end.
    WriteSlot begin_write(std::size_t index, std::uint64_t length);
    // Counts `written` bytes (at most the reserved slot) as on the disk; true when the piece
    // is full.
    bool finish_write(std::size_t index, std::uint64_t written);

    TableSnapshot snapshot() const;

  private:
    std::uint64_t unreserved(std::size_t index) const;
    std::optional<std::size_t> split_largest_active();

    mutable std::mutex mutex_;
    std::vector<Segment> segments_;
    std::vector<std::uint64_t> in_flight_;
    std::uint64_t downloaded_ = 0;
    const std::uint64_t min_piece_;
};

} // namespace velmor::engine
