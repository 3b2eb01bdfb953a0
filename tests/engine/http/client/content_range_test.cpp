/*
 * Checks one table of Content-Range headers against `parse_content_range`. The start decides
 * whether there is a result at all, while the last byte and the total may be missing on their own.
 */
#include "engine/http/client/content_range.hpp"

#include <gtest/gtest.h>

namespace velmor::engine {
namespace {

TEST(ParseContentRange, ReadsStartLastAndTotal) {
    struct Case {
        std::optional<std::string> header;
        std::optional<std::uint64_t> start;
        std::optional<std::uint64_t> last;
        std::optional<std::uint64_t> total;
    };
    // 18446744073709551615 is the largest 64-bit value. One more than that as the total only
    // leaves the total empty, but as the start it makes the whole header unusable. One plus sign
    // is accepted and two are not; spaces around the parts are accepted and a line feed at the end
    // is not.
    const std::vector<Case> cases = {
        {"bytes 0-99/1000", 0, 99, 1000},
        {"  bytes   5-9/10 ", 5, 9, 10},
        {"bytes +7-8/+9", 7, 8, 9},
        {"bytes 0-99/*", 0, 99, {}},
        {"bytes 0-/abc", 0, {}, {}},
        {"bytes 18446744073709551615-0/18446744073709551616", 18446744073709551615u, 0, {}},
        {std::nullopt, {}, {}, {}},
        {"Bytes 0-99/1000", {}, {}, {}},
        {"bytes 0-99", {}, {}, {}},
        {"bytes 099/1000", {}, {}, {}},
        {"bytes -1-99/1000", {}, {}, {}},
        {"bytes ++1-99/1000", {}, {}, {}},
        {"bytes 18446744073709551616-0/1", {}, {}, {}},
        {"bytes */1000", {}, {}, {}},
        {"bytes 0-99/1000\n", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.value_or("(none)"));
        const auto range = parse_content_range(c.header);
        // An empty expected start means that no range may come back.
        ASSERT_EQ(range.has_value(), c.start.has_value());
        if (range) {
            EXPECT_EQ(range->start, *c.start);
            EXPECT_EQ(range->last, c.last);
            EXPECT_EQ(range->total, c.total);
        }
    }
}

} // namespace
} // namespace velmor::engine
