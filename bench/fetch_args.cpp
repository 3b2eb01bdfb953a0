/*
 * Turns the words of the command line into a `FetchArgs`, or into a text about the first thing
 * found wrong. `parse_fetch_args` walks the words once, keeps the bare word as the URL and hands
 * an option with the word after it to `apply_option`. Two flags, for the URL and the target, catch
 * repeats during the walk and omissions after it.
 */
#include "bench/fetch_args.hpp"

#include <charconv>
#include <fmt/format.h>
#include <optional>

namespace velmor::bench {
namespace {

std::optional<std::uint64_t> parse_count(std::string_view text) {
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // `from_chars` stops at the first character that is no digit, so "12x" leaves `ptr` before
    // `end` and is refused. A sign, a leading space and a number beyond 64 bits fail too.
    if (text.empty() || ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<FetchKind> parse_kind(std::string_view text) {
    if (text == "file") {
        return FetchKind::file;
    }
    if (text == "hls") {
        return FetchKind::hls;
    }
    if (text == "dash") {
        return FetchKind::dash;
    }
    return std::nullopt;
}

std::expected<void, std::string> apply_option(FetchArgs& args, bool& has_target,
                                              std::string_view name, std::string_view value) {
    if (name == "--dir" || name == "--out") {
        // The flag also refuses the same option given twice, not just the mix of both.
        if (has_target) {
            return std::unexpected("give only one of --dir and --out");
        }
        has_target = true;
        args.target = std::filesystem::path(value);
        args.pick_name = name == "--dir";
        return {};
    }
    // The three options share one parser. The conditional below picks the field itself to assign
    // to, which works because the three have the same type. Zero is accepted, and a repeated
    // option replaces the earlier value.
    if (name == "--connections" || name == "--limit" || name == "--min-piece") {
        const auto count = parse_count(value);
        if (!count) {
            return std::unexpected(fmt::format("{} needs a whole number, not \"{}\"", name, value));
        }
        (name == "--connections" ? args.connections
         : name == "--limit"     ? args.limit
                                 : args.min_piece) = *count;
        return {};
    }
    if (name == "--kind") {
        const auto kind = parse_kind(value);
        if (!kind) {
            return std::unexpected(fmt::format("unknown --kind \"{}\"", value));
        }
        args.kind = *kind;
        return {};
    }
    return std::unexpected(fmt::format("unknown option \"{}\"", name));
}

} // namespace

std::expected<FetchArgs, std::string> parse_fetch_args(std::span<const std::string_view> args) {
    FetchArgs result;
    bool has_url = false;
    bool has_target = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto arg = args[i];
        if (!arg.starts_with("--")) {
            if (has_url) {
                return std::unexpected(fmt::format("unexpected argument \"{}\"", arg));
            }
            has_url = true;
            result.url = std::string(arg);
            continue;
        }
        if (i + 1 >= args.size()) {
            return std::unexpected(fmt::format("{} needs a value", arg));
        }
        // `++i` consumes the value here, so the loop goes on with the word after it.
        if (auto applied = apply_option(result, has_target, arg, args[++i]); !applied) {
            return std::unexpected(applied.error());
        }
    }
    if (!has_url) {
        return std::unexpected("missing URL");
    }
    if (!has_target) {
        return std::unexpected("give --dir or --out");
    }
    return result;
}

} // namespace velmor::bench
