#include "app/native/services/pipe/pipe_json.hpp"

#include <string>

namespace velmor::services {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

using Json = manager::JsonValue;

// Reads the syntax only, stopping at the first container nested past the limit.
class DepthCheck final : public nlohmann::json_sax<Json> {
  public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool open() { return ++depth_ <= manager::max_json_depth; }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
};

} // namespace

std::optional<manager::JsonValue> parse_request_line(std::string_view line) {
    if (line.starts_with(byte_order_mark)) {
        return std::nullopt;
    }
    DepthCheck check;
    if (!Json::sax_parse(line, &check)) {
        return std::nullopt;
    }
    auto value = Json::parse(line, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

} // namespace velmor::services
