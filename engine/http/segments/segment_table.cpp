/*
 * Shares out the byte ranges of a download among workers and tracks how far each has got. A worker
 * claims a piece, then repeats begin_write, its file write and finish_write, and releases the
 * piece at the end. Pieces are appended and not removed, so an index stays valid while others
 * split.
 */
#include "engine/http/segments/segment_table.hpp"

#include <algorithm>
#include <utility>

namespace velmor::engine {

SegmentTable::SegmentTable(std::vector<Segment> segments, std::uint64_t min_piece)
    : segments_(std::move(segments)), in_flight_(segments_.size(), 0), min_piece_(min_piece) {}

std::optional<std::size_t> SegmentTable::claim_segment() {
    std::lock_guard lock(mutex_);
    for (std::size_t index = 0; index < segments_.size(); ++index) {
        Segment& segment = segments_[index];
        if (!segment.active && segment.pos < segment.end) {
            segment.active = true;
            return index;
        }
    }
    return split_largest_active();
}

// Bytes of a piece beyond its pos and any write in flight.
std::uint64_t SegmentTable::unreserved(std::size_t index) const {
    const Segment& segment = segments_[index];
    const std::uint64_t reserved = segment.pos + in_flight_[index];
    return reserved < segment.end ? segment.end - reserved : 0;
}

// Expects the caller to hold the mutex, as claim_segment does. On a tie the later piece wins.
std::optional<std::size_t> SegmentTable::split_largest_active() {
    std::optional<std::size_t> chosen;
    std::uint64_t largest = 0;
    for (std::size_t index = 0; index < segments_.size(); ++index) {
        const std::uint64_t left = unreserved(index);
        if (segments_[index].active && (!chosen || left >= largest)) {
            chosen = index;
            largest = left;
        }
    }
    if (!chosen || largest < 2 * min_piece_) {
        return std::nullopt;
    }
    Segment& owner = segments_[*chosen];
    // The cut is counted from behind the write in flight: pos 100, 20 bytes in flight and end 1120
    // leave 1000, so the owner keeps up to 620 and the new piece takes 620 to 1120.
    const std::uint64_t mid = owner.pos + in_flight_[*chosen] + largest / 2;
    const std::uint64_t old_end = std::exchange(owner.end, mid);
    // `owner` must not be used after this, since growing the vector may move its elements.
    segments_.push_back(Segment{.start = mid, .pos = mid, .end = old_end, .active = true});
    // Keeps `in_flight_` index for index in step with `segments_`.
    in_flight_.push_back(0);
    return segments_.size() - 1;
}

void SegmentTable::release_segment(std::size_t index) {
    std::lock_guard lock(mutex_);
    segments_[index].active = false;
}

PieceBounds SegmentTable::bounds(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return {.pos = segments_[index].pos, .end = segments_[index].end};
}

WriteSlot SegmentTable::begin_write(std::size_t index, std::uint64_t length) {
    std::lock_guard lock(mutex_);
    const Segment& segment = segments_[index];
    const std::uint64_t room = segment.pos < segment.end ? segment.end - segment.pos : 0;
    // Assigned, not added, so a piece can have one write in flight at a time.
    in_flight_[index] = std::min(length, room);
    return {.offset = segment.pos, .length = in_flight_[index]};
}

bool SegmentTable::finish_write(std::size_t index, std::uint64_t written) {
    std::lock_guard lock(mutex_);
    Segment& segment = segments_[index];
    segment.pos += written;
    downloaded_ += written;
    in_flight_[index] = 0;
    return segment.pos >= segment.end;
}

TableSnapshot SegmentTable::snapshot() const {
    std::lock_guard lock(mutex_);
    return {.segments = segments_, .downloaded = downloaded_};
}

} // namespace velmor::engine
