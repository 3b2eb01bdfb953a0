#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace velmor::manager {

// Parameter kinds of the page's commands, each named by its key in the argument object.
struct Text {
    using value_type = std::string;
    std::string_view key;
};
struct Count {
    using value_type = std::uint64_t;
    std::string_view key;
};
struct Flag {
    using value_type = bool;
    std::string_view key;
};
struct OptionalFlag {
    using value_type = std::optional<bool>;
    std::string_view key;
};
struct OptionalText {
    using value_type = std::optional<std::string>;
    std::string_view key;
};

// The argument object of one call. Every failure is the whole rejection text
// "invalid args `key` for command `name`: reason".
class CommandArgs {
  public:
    CommandArgs(std::string_view command, const nlohmann::json& args)
        : command_(command), args_(args) {}

    std::string_view command() const { return command_; }
    const nlohmann::json& json() const { return args_; }

    std::expected<std::string, std::string> get(Text param) const;
    std::expected<std::uint64_t, std::string> get(Count param) const;
    std::expected<bool, std::string> get(Flag param) const;
    std::expected<std::optional<bool>, std::string> get(OptionalFlag param) const;
    std::expected<std::optional<std::string>, std::string> get(OptionalText param) const;

    // The value under `key`, or null when the key is absent or the arguments are no object.
    const nlohmann::json* find(std::string_view key) const;
    std::string missing_key(std::string_view key) const;
    std::string invalid(std::string_view key, std::string_view reason) const;

  private:
    template <typename T, typename Read>
    std::expected<T, std::string> required(std::string_view key, Read read) const;
    template <typename T, typename Read>
    std::expected<std::optional<T>, std::string> optional(std::string_view key, Read read) const;

    std::string_view command_;
    const nlohmann::json& args_;
};

// Decodes the parameters in the order given; the first failure stops it.
template <typename... Params>
std::expected<std::tuple<typename Params::value_type...>, std::string>
decode(const CommandArgs& args, Params... params) {
    std::optional<std::string> failure;
    auto take = [&](auto param) {
        using Value = typename decltype(param)::value_type;
        if (failure) {
            return Value{};
        }
        auto value = args.get(param);
        if (!value) {
            failure = std::move(value.error());
            return Value{};
        }
        return std::move(*value);
    };
    std::tuple<typename Params::value_type...> values{take(params)...};
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return values;
}

} // namespace velmor::manager
