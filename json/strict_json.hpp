#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::strict_json {

using Value = nlohmann::json;

// Copying, comparing, printing and reading a value recurse once per level of nesting, so
// nothing deeper than this is ever built from outside text.
inline constexpr std::size_t max_depth = 128;

// The keys that lead from a document's root to an object, "[]" standing for an element of
// an array.
using Path = std::vector<std::string>;

// Whether `key`, in the object at `path`, is one of a record's own keys. An empty filter
// counts every key of every object.
using KeyFilter = std::function<bool(const Path& path, std::string_view key)>;

enum class RepeatedKeys {
    refuse,    // a counted key given twice in one object fails the text
    keep_last, // the later value wins
};

struct Rules {
    // The deepest nesting of arrays and objects allowed, the outermost one being level 1.
    std::size_t depth = max_depth;
    RepeatedKeys repeated = RepeatedKeys::refuse;
    // Which keys count as repeated; keys inside the value of a key that does not count are
    // skipped whole.
    KeyFilter counted{};
};

enum class FaultKind {
    syntax,          // the JSON library's own complaint
    byte_order_mark, // the text begins with one
    too_deep,        // a container nested deeper than the rules allow
    repeated_key,    // `message` is the key
    trailing,        // a byte after the value that the library took for the end of input
};

// The innermost container open when the reader stopped.
enum class OpenContainer { none, object, array };

struct Fault {
    FaultKind kind = FaultKind::syntax;
    // Bytes read up to and including the one at fault; one past the end when the text ran out.
    std::size_t position = 0;
    // The library's exception id, for a syntax fault.
    int id = 0;
    std::string message{};
    OpenContainer open = OpenContainer::none;
};

// What a read cost, for callers that watch its growth.
struct ReadStats {
    // Key comparisons made to find repeated keys.
    std::size_t key_comparisons = 0;
};

// One JSON value with nothing but JSON white space (space, tab, line feed, carriage return)
// around it, under `rules`. The value is built as it is read, so a fault stops the reading
// before anything deeper than the limit exists.
std::expected<Value, Fault> read(std::string_view text, const Rules& rules = {},
                                 ReadStats* stats = nullptr);

// A fault in plain words: the library's message, or what the other kinds mean.
std::string describe(const Fault& fault);

} // namespace velmor::strict_json
