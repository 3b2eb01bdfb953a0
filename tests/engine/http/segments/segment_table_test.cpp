/*
 * Checks how a table of file pieces hands out work and keeps its counts. A claim first takes an
 * idle unfinished piece, and only then cuts a running one in two. Writes go in pairs: begin_write
 * reserves a range inside the piece, and finish_write commits the bytes that reached the disk. The
 * cases lean on the split rules, so a change to the rounding, the tie rule or the minimum size
 * shows up as exact offsets here.
 */
#include "engine/http/segments/segment_table.hpp"

#include <gtest/gtest.h>

namespace velmor::engine {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// Builds a piece that covers start to end, with pos as the next byte to write. It is idle unless
// active is passed, and pos equal to end means it is finished.
Segment piece(std::uint64_t start, std::uint64_t pos, std::uint64_t end, bool active = false) {
    return {.start = start, .pos = pos, .end = end, .active = active};
}

// Compares piece by piece in table order. The size check comes first because the loop indexes both
// lists by the same i.
void expect_segments(const SegmentTable& table, const std::vector<Segment>& expected) {
    const auto actual = table.snapshot().segments;
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].start, expected[i].start);
        EXPECT_EQ(actual[i].pos, expected[i].pos);
        EXPECT_EQ(actual[i].end, expected[i].end);
        EXPECT_EQ(actual[i].active, expected[i].active);
    }
}

TEST(SegmentTable, SplitsTheActivePieceWithTheMostBytesLeft) {
    struct Case {
        const char* name;
        std::vector<Segment> before;
        std::optional<std::size_t> claimed;
        std::vector<Segment> after;
    };
    // The minimum piece size is 1 MiB, so a split needs at least 2 MiB left. The cut lies at pos
    // plus half the remainder, rounded down: with 2 MiB + 1 left from 0 it falls at 1 MiB.
    const std::vector<Case> cases = {
        {"halves a running piece",
         {piece(0, 0, 100 * MiB, true)},
         1,
         {piece(0, 0, 50 * MiB, true), piece(50 * MiB, 50 * MiB, 100 * MiB, true)}},
        {"a tie goes to the later piece",
         {piece(0, 0, 4 * MiB, true), piece(4 * MiB, 4 * MiB, 8 * MiB, true)},
         2,
         {piece(0, 0, 4 * MiB, true), piece(4 * MiB, 4 * MiB, 6 * MiB, true),
          piece(6 * MiB, 6 * MiB, 8 * MiB, true)}},
        {"exactly twice the minimum is split",
         {piece(0, MiB, 3 * MiB, true)},
         1,
         {piece(0, MiB, 2 * MiB, true), piece(2 * MiB, 2 * MiB, 3 * MiB, true)}},
        {"one byte less is not", {piece(0, MiB + 1, 3 * MiB, true)}, {}, {}},
        {"an odd remainder leaves the smaller half below",
         {piece(0, 0, 2 * MiB + 1, true)},
         1,
         {piece(0, 0, MiB, true), piece(MiB, MiB, 2 * MiB + 1, true)}},
        {"finished and idle-but-done pieces are never claimed",
         {piece(0, MiB, MiB), piece(MiB, 2 * MiB, 2 * MiB)},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentTable table(c.before, MiB);
        EXPECT_EQ(table.claim_segment(), c.claimed);
        // A refused claim must leave the table as it was, so the list before is expected again.
        expect_segments(table, c.claimed ? c.after : c.before);
    }
}

TEST(SegmentTable, IdlePiecesAreTakenInListOrderBeforeAnySplit) {
    // Piece 0 has pos equal to end, so it is finished and the first claim passes over it to piece
    // 1.
    SegmentTable table({piece(0, 10, 10), piece(10, 10, 100 * MiB),
                        piece(100 * MiB, 100 * MiB, 101 * MiB),
                        piece(101 * MiB, 101 * MiB, 200 * MiB)},
                       MiB);
    EXPECT_EQ(table.claim_segment(), 1u);
    EXPECT_EQ(table.claim_segment(), 2u);
    EXPECT_EQ(table.claim_segment(), 3u);
    // Everything left is running: the next claim splits piece 1 (the largest remainder).
    EXPECT_EQ(table.claim_segment(), 4u);
    // Piece 1 had 100 MiB - 10 bytes left from offset 10, so its cut is at 10 + 50 MiB - 5. The
    // new half got index 4, at the end of the list, and the older indexes still hold.
    EXPECT_EQ(table.snapshot().segments[1].end, 50 * MiB + 5);

    // A released unfinished piece comes back before the larger running ones are split.
    table.release_segment(2);
    EXPECT_EQ(table.claim_segment(), 2u);
}

TEST(SegmentTable, WritesAdvanceThePieceAndTheCounter) {
    SegmentTable table({piece(0, 0, 10)}, 4);
    ASSERT_EQ(table.claim_segment(), 0u);

    const WriteSlot slot = table.begin_write(0, 6);
    EXPECT_EQ(slot.offset, 0u);
    EXPECT_EQ(slot.length, 6u);
    EXPECT_FALSE(table.finish_write(0, 6));

    // The slot never passes the piece's end.
    const WriteSlot last = table.begin_write(0, 100);
    EXPECT_EQ(last.offset, 6u);
    EXPECT_EQ(last.length, 4u);
    // True tells the caller that the piece has reached its end. It stays active all the same, as
    // finishing a write does not release it.
    EXPECT_TRUE(table.finish_write(0, 4));
    EXPECT_EQ(table.snapshot().downloaded, 10u);
    expect_segments(table, {piece(0, 10, 10, true)});
}

TEST(SegmentTable, ASplitNeverCutsIntoAWriteInFlight) {
    SegmentTable table({piece(0, 0, 4 * MiB)}, MiB);
    ASSERT_EQ(table.claim_segment(), 0u);
    const WriteSlot slot = table.begin_write(0, MiB);
    ASSERT_EQ(slot.length, MiB);

    // 3 MiB lie beyond the write: the split point is in their middle, not at 2 MiB.
    EXPECT_EQ(table.claim_segment(), 1u);
    // The piece runs to 4 MiB and its first 1 MiB is reserved, so half of the free 3 MiB is added
    // to 1 MiB and the cut is at 2.5 MiB.
    EXPECT_EQ(table.bounds(0).end, MiB + 3 * MiB / 2);

    // A failed write releases its reservation and counts nothing.
    EXPECT_FALSE(table.finish_write(0, 0));
    EXPECT_EQ(table.bounds(0).pos, 0u);
    EXPECT_EQ(table.snapshot().downloaded, 0u);
}

} // namespace
} // namespace velmor::engine
