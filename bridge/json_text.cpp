#include "bridge/json_text.hpp"

#include "bridge/json_fault.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace velmor::bridge {
namespace {

constexpr std::size_t nesting_limit = 127;
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Builds the value from the library's reading events, keeping the last value of a repeated
// key and stopping at the first container nested deeper than the limit.
class TreeBuilder {
  public:
    bool null() { return place(nullptr) != nullptr; }
    bool boolean(bool value) { return place(value) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return place(value) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return place(value) != nullptr; }
    bool number_float(Json::number_float_t value, const Json::string_t&) {
        return place(value) != nullptr;
    }
    bool string(Json::string_t& value) { return place(std::move(value)) != nullptr; }
    bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))) != nullptr; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& name) {
        key_ = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const Json::exception& error) {
        fault_ = JsonFault{position, error.id, error.what(), innermost()};
        return false;
    }

    Json& root() { return root_; }
    const std::optional<JsonFault>& fault() const { return fault_; }

  private:
    Json* place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        Json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }

    bool open(Json container) {
        if (open_.size() >= nesting_limit) {
            return false;
        }
        open_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    OpenContainer innermost() const {
        if (open_.empty()) {
            return OpenContainer::none;
        }
        return open_.back()->is_object() ? OpenContainer::object : OpenContainer::array;
    }

    Json root_;
    std::vector<Json*> open_;
    std::string key_;
    std::optional<JsonFault> fault_;
};

// The bytes up to and including the bracket that opens the first container nested deeper
// than the limit, in a text whose start is valid JSON.
std::size_t end_of_deepest_bracket(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > nesting_limit) {
                return index + 1;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

} // namespace

std::expected<Json, std::string> read_json(std::string_view text) {
    if (text.starts_with(byte_order_mark)) {
        return std::unexpected(fault_text("expected value", text, 1));
    }
    TreeBuilder builder;
    if (Json::sax_parse(text, &builder, Json::input_format_t::json, true, false)) {
        return std::move(builder.root());
    }
    if (const auto& fault = builder.fault()) {
        const std::size_t consumed = std::min(fault->position, text.size());
        return std::unexpected(fault_text(describe_fault(*fault, text), text, consumed));
    }
    return std::unexpected(
        fault_text("recursion limit exceeded", text, end_of_deepest_bracket(text)));
}

std::string compact_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace velmor::bridge
