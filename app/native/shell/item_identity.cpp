#include "app/native/shell/item_identity.hpp"

#include <nlohmann/json.hpp>

namespace velmor::shell {
namespace {

// Follows the top-level keys only; nested values pass by. Returning false stops the parse.
class IdentityReader : public nlohmann::json::json_sax_t {
  public:
    std::optional<std::uint64_t> id;
    std::optional<std::string> status;
    bool misread = false;

    bool null() override { return top_value(); }
    bool boolean(bool) override { return top_value(); }
    bool number_integer(number_integer_t) override { return top_value(); }
    bool number_unsigned(number_unsigned_t value) override {
        if (at_top() && key_ == "id") {
            id = value;
            return !complete();
        }
        return top_value();
    }
    bool number_float(number_float_t, const string_t&) override { return top_value(); }
    bool string(string_t& value) override {
        if (at_top() && key_ == "status") {
            status = std::move(value);
            return !complete();
        }
        return top_value();
    }
    bool binary(binary_t&) override { return top_value(); }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& name) override {
        if (at_top()) {
            key_ = std::move(name);
        }
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        misread = true;
        return false;
    }

    bool complete() const { return id && status; }

  private:
    bool at_top() const { return depth_ == 1; }
    // The text must be an object; an object or array under "id" or "status" ends the reading.
    bool open(bool object) {
        if (depth_ == 0 && !object) {
            misread = true;
            return false;
        }
        if (depth_ > 0 && !top_value()) {
            return false;
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    // A value of another type under "id" or "status", or a bare value, ends the reading.
    bool top_value() {
        if (depth_ == 0 || (at_top() && (key_ == "id" || key_ == "status"))) {
            misread = true;
            return false;
        }
        return true;
    }

    int depth_ = 0;
    std::string key_;
};

} // namespace

std::optional<ItemIdentity> read_item_identity(std::string_view text) {
    IdentityReader reader;
    nlohmann::json::sax_parse(text, &reader);
    if (reader.misread || !reader.complete()) {
        return std::nullopt;
    }
    return ItemIdentity{*reader.id, std::move(*reader.status)};
}

} // namespace velmor::shell
