#include "json/strict_json.hpp"

#include "json/outside_strings.hpp"
#include <optional>
#include <set>
#include <utility>

namespace velmor::strict_json {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Key order that counts its calls.
struct CountingLess {
    ReadStats* stats = nullptr;
    bool operator()(const std::string& left, const std::string& right) const {
        if (stats != nullptr) {
            ++stats->key_comparisons;
        }
        return left < right;
    }
};

// Ordered, so that no choice of keys can make a look-up cost more than its logarithm, as
// keys that share one hash would with a hashed set.
using KeySet = std::set<std::string, CountingLess>;

// An array or object being read.
struct Frame {
    // Points into the tree under root_. It stays good while the frame is open, because a parent
    // gets no new element until its child has closed.
    Value* container = nullptr;
    // Its keys are watched for repeats.
    bool counted = false;
    // The last key read in it.
    std::string key{};
    // Filled only with counted keys, and only when repeats are refused.
    KeySet keys;
};

// Builds the value from the library's reading events and stops at the first container
// nested past the limit and at the first counted key given twice.
class Builder {
  public:
    Builder(const Rules& rules, ReadStats* stats) : rules_(rules), stats_(stats) {}

    bool null() { return place(nullptr) != nullptr; }
    bool boolean(bool value) { return place(value) != nullptr; }
    bool number_integer(Value::number_integer_t value) { return place(value) != nullptr; }
    bool number_unsigned(Value::number_unsigned_t value) { return place(value) != nullptr; }
    bool number_float(Value::number_float_t value, const Value::string_t&) {
        return place(value) != nullptr;
    }
    bool string(Value::string_t& value) { return place(std::move(value)) != nullptr; }
    bool binary(Value::binary_t& value) {
        return place(Value::binary(std::move(value))) != nullptr;
    }
    bool start_object(std::size_t) { return open(Value::object()); }
    bool key(Value::string_t& name);
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_array() { return close(); }
    // The library calls this for its own complaints, not after a handler has returned false, so it
    // does not overwrite a fault stored by open() or key().
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) {
        fault_ = Fault{FaultKind::syntax, position, error.id, error.what(), innermost()};
        return false;
    }

    Value& root() { return root_; }
    const std::optional<Fault>& fault() const { return fault_; }

  private:
    Value* place(Value value);
    bool open(Value container);
    bool close();
    bool counts(std::string_view key) const {
        return !rules_.counted || rules_.counted(path_, key);
    }
    OpenContainer innermost() const;

    const Rules& rules_;
    ReadStats* stats_;
    Value root_;
    // One entry longer than path_ while any container is open, since the outermost container adds
    // no path step.
    std::vector<Frame> frames_;
    // The path of the innermost open container.
    Path path_;
    std::optional<Fault> fault_;
};

// Stores a finished value or a new, still empty container, and returns its final address for
// open() to keep in the frame.
Value* Builder::place(Value value) {
    if (frames_.empty()) {
        root_ = std::move(value);
        return &root_;
    }
    Frame& parent = frames_.back();
    if (parent.container->is_array()) {
        parent.container->push_back(std::move(value));
        return &parent.container->back();
    }
    // A key seen before yields its existing slot, and the assignment below replaces the value;
    // this is how the later one wins under keep_last.
    Value& slot = (*parent.container)[parent.key];
    slot = std::move(value);
    return &slot;
}

bool Builder::open(Value container) {
    if (frames_.size() >= rules_.depth) {
        fault_ = Fault{.kind = FaultKind::too_deep, .open = innermost()};
        return false;
    }
    bool counted = true;
    if (!frames_.empty()) {
        const Frame& parent = frames_.back();
        const bool in_object = parent.container->is_object();
        counted = parent.counted && (!in_object || counts(parent.key));
        path_.push_back(in_object ? parent.key : "[]");
    }
    Value* placed = place(std::move(container));
    frames_.push_back(Frame{placed, counted, {}, KeySet(CountingLess{stats_})});
    return true;
}

bool Builder::close() {
    frames_.pop_back();
    // Closing the outermost container finds the path already empty.
    if (!path_.empty()) {
        path_.pop_back();
    }
    return true;
}

bool Builder::key(Value::string_t& name) {
    Frame& frame = frames_.back();
    frame.key = std::move(name);
    if (rules_.repeated == RepeatedKeys::keep_last || !frame.counted || !counts(frame.key)) {
        return true;
    }
    // The set gets a copy, because place() still needs frame.key when the value arrives.
    if (!frame.keys.insert(frame.key).second) {
        fault_ = Fault{.kind = FaultKind::repeated_key, .message = frame.key, .open = innermost()};
        return false;
    }
    return true;
}

OpenContainer Builder::innermost() const {
    if (frames_.empty()) {
        return OpenContainer::none;
    }
    return frames_.back().container->is_object() ? OpenContainer::object : OpenContainer::array;
}

// The bytes up to and including the bracket that opens the first container nested deeper
// than `depth`, in a text whose start is valid JSON.
std::size_t end_of_deepest_bracket(std::string_view text, std::size_t depth) {
    // Brackets inside strings are not visited. In {"[":[1]} with a depth of 1, the bracket at
    // index 5 raises the level to 2, so the result is 6. The valid start of the text also keeps
    // the level from dropping below zero.
    std::size_t level = 0;
    std::size_t end = text.size();
    visit_bytes_outside_strings(text, [&](std::size_t index, char c) {
        if (c == '[' || c == '{') {
            if (++level > depth) {
                end = index + 1;
                return false;
            }
        } else if (c == ']' || c == '}') {
            --level;
        }
        return true;
    });
    return end;
}

} // namespace

std::expected<Value, Fault> read(std::string_view text, const Rules& rules, ReadStats* stats) {
    // The library would skip the mark silently, so it has to be refused before parsing.
    if (text.starts_with(byte_order_mark)) {
        return std::unexpected(Fault{.kind = FaultKind::byte_order_mark, .position = 1});
    }
    Builder builder(rules, stats);
    // The last two arguments demand that the input end after the value and refuse comments.
    if (Value::sax_parse(text, &builder, Value::input_format_t::json, true, false)) {
        // The library reads a NUL byte outside a string as the end of the text.
        if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
            // A raw NUL inside a string would have failed the parse, so one found here lies
            // outside the strings.
            return std::unexpected(Fault{.kind = FaultKind::trailing, .position = nul + 1});
        }
        return std::move(builder.root());
    }
    Fault fault = builder.fault().value_or(Fault{});
    // The opening events carry no byte position, so it is found by scanning the text again.
    if (fault.kind == FaultKind::too_deep) {
        fault.position = end_of_deepest_bracket(text, rules.depth);
    }
    return std::unexpected(std::move(fault));
}

std::string describe(const Fault& fault) {
    switch (fault.kind) {
    case FaultKind::syntax:
        return fault.message;
    case FaultKind::byte_order_mark:
        return "expected value at line 1 column 1";
    case FaultKind::too_deep:
        return "recursion limit exceeded";
    case FaultKind::repeated_key:
        return "duplicate field `" + fault.message + "`";
    case FaultKind::trailing:
        return "trailing characters";
    }
    return fault.message;
}

} // namespace velmor::strict_json
