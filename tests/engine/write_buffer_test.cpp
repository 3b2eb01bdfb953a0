/*
 * Checks a buffer that gathers small chunks into blocks of `capacity` bytes before handing them to
 * a sink. Bytes reach the sink in the order they were added; a partial block goes out on flush()
 * or ahead of a chunk too large to gather. The sink here records each write and can be told to
 * fail.
 */
#include "engine/write_buffer.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmor::engine {
namespace {

constexpr std::size_t block = WriteBuffer::capacity;

struct RecordingSink {
    std::vector<std::string> writes;
    bool failing = false;

    WriteBuffer::Sink sink() {
        // The sink keeps a pointer to this object, which must therefore stay in place and outlive
        // the buffer.
        return [this](std::string_view data) -> std::expected<void, EngineError> {
            if (failing) {
                return std::unexpected(EngineError::message("disk full"));
            }
            writes.emplace_back(data);
            return {};
        };
    }
};

TEST(WriteBuffer, GathersChunksIntoBlocksInTheOrderReceived) {
    RecordingSink recorded;
    WriteBuffer buffer(recorded.sink());
    const std::string a(block / 2, 'a');
    const std::string b(block / 2, 'b');
    const std::string c(10, 'c');
    const std::string big(block, 'd');

    ASSERT_TRUE(buffer.add(a));
    ASSERT_TRUE(buffer.add(b));
    EXPECT_TRUE(recorded.writes.empty()) << "a full block is written only when more arrives";
    ASSERT_TRUE(buffer.add(c));
    ASSERT_TRUE(buffer.add(big));
    ASSERT_TRUE(buffer.flush());

    // The full block, then the small rest before the large chunk, which goes straight out.
    const std::vector<std::string> expected = {a + b, c, big};
    EXPECT_EQ(recorded.writes, expected);
    EXPECT_EQ(buffer.buffered(), 0u);
}

TEST(WriteBuffer, AFailedWriteLeavesTheBufferEmpty) {
    RecordingSink recorded;
    WriteBuffer buffer(recorded.sink());
    ASSERT_TRUE(buffer.add("abc"));
    recorded.failing = true;
    const auto flushed = buffer.flush();
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().alternate(), "disk full");
    // The three bytes are given up along with the error, not kept for another try.
    EXPECT_EQ(buffer.buffered(), 0u);
}

} // namespace
} // namespace velmor::engine
