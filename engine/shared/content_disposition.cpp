/*
 * Pulls the file name out of a Content-Disposition value. The value is split at semicolons and
 * trimmed, then searched for "filename*=", whose answer is final when present. Only without it is
 * "filename=" read, and an empty name there counts as none.
 */
#include "engine/shared/naming.hpp"
#include "engine/shared/utf8.hpp"

#include <vector>

namespace velmor::engine {
namespace {

std::vector<std::string_view> trimmed_parts(std::string_view value) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto semicolon = value.find(';');
        parts.push_back(utf8::trim_whitespace(value.substr(0, semicolon)));
        if (semicolon == std::string_view::npos) {
            return parts;
        }
        value.remove_prefix(semicolon + 1);
    }
}

std::string_view strip_quotes(std::string_view text) {
    // Takes off every quote at each end, paired or not.
    while (text.starts_with('"')) {
        text.remove_prefix(1);
    }
    while (text.ends_with('"')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::string_view> value_after(const std::vector<std::string_view>& parts,
                                            std::string_view prefix) {
    // The first matching part wins; later ones with the same prefix are ignored.
    for (std::string_view part : parts) {
        if (part.starts_with(prefix)) {
            return part.substr(prefix.size());
        }
    }
    return std::nullopt;
}

// Drops the charset'language' fields when both quotes are there.
std::string_view without_charset(std::string_view text) {
    const auto first = text.find('\'');
    if (first == std::string_view::npos) {
        return text;
    }
    const auto second = text.find('\'', first + 1);
    // "UTF-8'en'a%20b.txt" gives "a%20b.txt"; text with a single quote is left whole.
    return second == std::string_view::npos ? text : text.substr(second + 1);
}

} // namespace

std::optional<std::string> content_disposition_filename(std::string_view value) {
    const auto parts = trimmed_parts(value);
    if (const auto extended = value_after(parts, "filename*=")) {
        // Decoding comes last, so a quote written as %22 or %27 stays part of the name instead of
        // being taken for a delimiter.
        return percent_decode(strip_quotes(without_charset(*extended)));
    }
    if (const auto plain = value_after(parts, "filename=")) {
        const auto name = strip_quotes(*plain);
        if (!name.empty()) {
            return std::string(name);
        }
    }
    return std::nullopt;
}

} // namespace velmor::engine
