#include "json/strict_json.hpp"
#include <bit>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmor::strict_json {
namespace {

std::string nested(std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
}

std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t level = 0; level < depth; ++level) {
        // Each level adds the 5 bytes `{"a":`, so depth 2 gives {"a":{"a":0}}.
        text += R"({"a":)";
    }
    return text + "0" + std::string(depth, '}');
}

// An object of `count` distinct keys, or with its last key the first one again.
std::string many_keys(std::size_t count, bool last_repeats_first = false) {
    std::string text = "{";
    for (std::size_t index = 0; index < count; ++index) {
        // Three keys with the flag set are k0, k1, k0. The repeat comes last, so the reader must
        // still know the first key when it gets there.
        const std::size_t name = last_repeats_first && index + 1 == count ? 0 : index;
        text += (index == 0 ? "\"k" : ",\"k") + std::to_string(name) + "\":1";
    }
    return text + "}";
}

const Rules keep_last{.repeated = RepeatedKeys::keep_last};

// What an ordered look-up of each key among those before it may cost: a few comparisons per
// level of a balanced tree. A search through keys that share a hash costs one per key.
bool near_linear(std::size_t comparisons, std::size_t keys) {
    return comparisons <= keys * 2 * std::bit_width(keys);
}

// The C++ library's string hash: 64-bit MurmurHash2 over 8-byte blocks with a fixed seed.
// Each block's mixing can be undone, so the second block of a 16-byte key can be chosen to
// bring the hash back to one fixed state whatever the first block was.
class HashCollisions {
  public:
    // `count` distinct 16-byte keys that all share one hash, their bytes all ASCII.
    static std::vector<std::string> make(std::size_t count) {
        std::vector<std::string> keys;
        for (std::uint64_t first = 0; keys.size() < count; ++first) {
            const std::string head = fmt::format("{:08x}", first);
            const std::uint64_t state = (start_state(16) ^ mix(load(head))) * multiplier;
            const std::uint64_t tail = unmix(state ^ common_state);
            if ((tail & 0x8080808080808080ULL) == 0) {
                std::string key = head + std::string(8, '\0');
                std::memcpy(key.data() + 8, &tail, 8);
                keys.push_back(std::move(key));
            }
        }
        return keys;
    }

  private:
    static constexpr std::uint64_t multiplier = 0xc6a4a7935bd1e995ULL;
    static constexpr std::uint64_t seed = 0xc70f6907ULL;
    static constexpr std::uint64_t common_state = 0x5eed5eed5eed5eedULL;

    static std::uint64_t start_state(std::uint64_t length) { return seed ^ (length * multiplier); }
    static std::uint64_t shift_mix(std::uint64_t v) { return v ^ (v >> 47); }
    static std::uint64_t mix(std::uint64_t block) {
        return shift_mix(block * multiplier) * multiplier;
    }
    // A shift by 47 of 64 bits undoes itself; the multiplier is odd, so it has an inverse.
    static std::uint64_t unmix(std::uint64_t mixed) {
        return shift_mix(mixed * inverse()) * inverse();
    }
    static std::uint64_t inverse() {
        std::uint64_t x = multiplier;
        for (int step = 0; step < 6; ++step) {
            x *= 2 - multiplier * x;
        }
        return x;
    }
    static std::uint64_t load(const std::string& block) {
        std::uint64_t value = 0;
        std::memcpy(&value, block.data(), 8);
        return value;
    }
};

// An object with these keys, each written with \u escapes, and the last one again when asked.
std::string object_of(const std::vector<std::string>& keys, bool last_repeats_first = false) {
    std::string text = "{";
    for (std::size_t index = 0; index < keys.size(); ++index) {
        const auto& key = last_repeats_first && index + 1 == keys.size() ? keys[0] : keys[index];
        text += index == 0 ? "\"" : ",\"";
        for (const unsigned char c : key) {
            text += fmt::format("\\u{:04x}", c);
        }
        text += "\":1";
    }
    return text + "}";
}

TEST(StrictJson, RefusesHostileTextsWithoutBuildingThem) {
    const struct {
        const char* name;
        // A std::string, because a NUL inside a const char* would end the text there.
        std::string text;
        FaultKind kind;
        // Positions count bytes from 1. With 128 levels allowed, the 129th `[` is the first one
        // too many; for objects, 128 levels fill 5 * 128 = 640 bytes, so the next brace is byte
        // 641.
        std::size_t position;
    } cases[] = {
        {"arrays 200,000 deep", nested(200'000, '[', ']'), FaultKind::too_deep, 129},
        {"objects 200,000 deep", nested_objects(200'000), FaultKind::too_deep, 5 * 128 + 1},
        {"one level past the limit", nested(max_depth + 1, '[', ']'), FaultKind::too_deep, 129},
        {"NUL after the value", std::string(R"({"type":"ping"})") + '\0' + "xyz",
         FaultKind::trailing, 16},
        {"NUL after a number", std::string("12") + '\0', FaultKind::trailing, 3},
        {"NUL after white space", std::string("[] \n") + '\0' + " not json", FaultKind::trailing,
         5},
        {"NUL inside a string", std::string("\"a") + '\0' + "\"", FaultKind::syntax, 3},
        {"NUL before the value", std::string(1, '\0') + "{}", FaultKind::syntax, 1},
        {"NUL where a value belongs", std::string(R"({"a":)") + '\0' + "1}", FaultKind::syntax, 6},
        {"byte-order mark", "\xEF\xBB\xBF{}", FaultKind::byte_order_mark, 1},
        {"other text after the value", "{} x", FaultKind::syntax, 4},
    };
    for (const auto& c : cases) {
        const auto read_value = read(c.text, keep_last);
        ASSERT_FALSE(read_value.has_value()) << c.name;
        EXPECT_EQ(read_value.error().kind, c.kind) << c.name;
        EXPECT_EQ(read_value.error().position, c.position) << c.name;
    }
}

TEST(StrictJson, TheDeepestAllowedNestingAndEscapedNulsRead) {
    EXPECT_TRUE(read(nested(max_depth, '[', ']')).has_value());
    EXPECT_TRUE(read(nested_objects(max_depth)).has_value());
    EXPECT_FALSE(read(nested(10, '[', ']'), {.depth = 9}).has_value());
    const auto escaped = read(R"({"dir":"/tmp\u0000/x"} )");
    ASSERT_TRUE(escaped.has_value());
    EXPECT_EQ(escaped->at("dir").get<std::string>(), std::string("/tmp\0/x", 7));
}

TEST(StrictJson, RepeatedKeysAreRefusedOrTheLastOneKept) {
    const std::string text = R"({"a":1,"b":{"c":1,"c":[2]},"a":3})";
    const auto refused = read(text);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, FaultKind::repeated_key);
    // The inner `c` repeats before the outer `a` does, so it is the one reported.
    EXPECT_EQ(describe(refused.error()), "duplicate field `c`");
    EXPECT_EQ(read(text, keep_last).value().dump(), R"({"a":3,"b":{"c":[2]}})");
}

TEST(StrictJson, OnlyCountedKeysAreWatchedAndTheValuesOfOthersSkippedWhole) {
    // Counted are the top object's keys other than `free`, and the keys of objects inside the
    // `list` array, where "[]" is the array's step in the path. Repeats inside `free` or `other`
    // therefore pass, while a second `list` does not.
    const Rules rules{.counted = [](const Path& path, std::string_view key) {
        return (path.empty() && key != "free") || path == Path{"list", "[]"};
    }};
    EXPECT_TRUE(read(R"({"free":1,"free":{"x":1,"x":2},"list":[{"y":1}]})", rules).has_value());
    EXPECT_FALSE(read(R"({"list":[{"y":1,"y":2}]})", rules).has_value());
    EXPECT_FALSE(read(R"({"list":[],"list":[]})", rules).has_value());
    EXPECT_TRUE(read(R"({"other":{"y":1,"y":2}})", rules).has_value());
}

TEST(StrictJson, RepeatedKeysAreFoundInLinearTime) {
    constexpr std::size_t keys = 80'000;
    ReadStats stats;
    const auto value = read(many_keys(keys), {}, &stats);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->size(), keys);
    // A search of the keys seen so far would make billions of comparisons here.
    EXPECT_TRUE(near_linear(stats.key_comparisons, keys)) << stats.key_comparisons;

    ReadStats repeated_stats;
    const auto repeated = read(many_keys(keys, true), {}, &repeated_stats);
    ASSERT_FALSE(repeated.has_value());
    EXPECT_EQ(repeated.error().message, "k0");
    EXPECT_TRUE(near_linear(repeated_stats.key_comparisons, keys))
        << repeated_stats.key_comparisons;
}

TEST(StrictJson, KeysThatShareOneHashCostNoMoreThanOthers) {
    constexpr std::size_t count = 4'000;
    const auto keys = HashCollisions::make(count);
    const std::hash<std::string> hash;
    for (const auto& key : keys) {
        ASSERT_EQ(hash(key), hash(keys[0])) << "the library's string hash has changed";
    }

    ReadStats stats;
    const auto value = read(object_of(keys), {}, &stats);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->size(), count);
    EXPECT_TRUE(near_linear(stats.key_comparisons, count)) << stats.key_comparisons;

    ReadStats repeated_stats;
    const auto repeated = read(object_of(keys, true), {}, &repeated_stats);
    ASSERT_FALSE(repeated.has_value());
    EXPECT_EQ(repeated.error().message, keys[0]);
    EXPECT_TRUE(near_linear(repeated_stats.key_comparisons, count))
        << repeated_stats.key_comparisons;
}

} // namespace
} // namespace velmor::strict_json
