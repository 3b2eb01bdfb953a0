#include "app/native/manager/json_text.hpp"

#include <fmt/format.h>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velmor::manager {
namespace {

constexpr std::string_view invalid_utf8 = "path contains invalid UTF-8 characters";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::expected<std::string, std::string> dump(const OrderedJson& value, int indent) {
    try {
        return value.dump(indent);
    } catch (const nlohmann::json::type_error&) {
        return std::unexpected(std::string(invalid_utf8));
    }
}

// Remembers the keys of every open object and the first key seen twice.
class DuplicateKeyCheck {
  public:
    bool operator()(int, JsonValue::parse_event_t event, const JsonValue& parsed) {
        using Event = JsonValue::parse_event_t;
        if (event == Event::object_start) {
            open_objects_.emplace_back();
        } else if (event == Event::object_end) {
            open_objects_.pop_back();
        } else if (event == Event::key && !open_objects_.empty()) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (!open_objects_.back().insert(key).second && !duplicate_) {
                duplicate_ = key;
            }
        }
        return true;
    }

    const std::optional<std::string>& duplicate() const { return duplicate_; }

  private:
    std::vector<std::set<std::string>> open_objects_;
    std::optional<std::string> duplicate_;
};

} // namespace

std::expected<std::string, std::string> compact_text(const OrderedJson& value) {
    return dump(value, -1);
}

std::expected<std::string, std::string> pretty_text(const OrderedJson& value) {
    return dump(value, 2);
}

std::expected<JsonValue, std::string> parse_strict(std::string_view text) {
    if (text.starts_with(byte_order_mark)) {
        return std::unexpected(std::string("expected value at line 1 column 1"));
    }
    auto check = std::make_shared<DuplicateKeyCheck>();
    try {
        auto value = JsonValue::parse(
            text, [check](int depth, JsonValue::parse_event_t event, JsonValue& parsed) {
                return (*check)(depth, event, parsed);
            });
        if (check->duplicate()) {
            return std::unexpected(fmt::format("duplicate field `{}`", *check->duplicate()));
        }
        return value;
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

} // namespace velmor::manager
