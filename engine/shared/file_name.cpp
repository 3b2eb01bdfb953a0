/*
 * Turns any text into a name that can stand as one folder entry. sanitize_file_name replaces bad
 * characters first, then trims the ends, and measures the length last, because replacing can
 * change the byte count. Lengths here are bytes of UTF-8, not characters.
 */
#include "engine/shared/naming.hpp"
#include "engine/shared/utf8.hpp"

#include <string>

namespace velmor::engine {
namespace {

constexpr std::size_t file_system_name_limit = 255;
// ".vlm.tmp" is the longest suffix a companion file adds to the name.
constexpr std::size_t longest_companion_suffix = 8;
// " (n)" for any 64-bit n, added when the name is taken.
constexpr std::size_t longest_number_suffix = 23;
// 255 - 8 - 23 leaves 224 bytes for the name itself.
constexpr std::size_t longest_name =
    file_system_name_limit - longest_companion_suffix - longest_number_suffix;

constexpr std::u32string_view forbidden = U"<>:\"/\\|?*";

std::string_view without_trailing_dots(std::string_view text) {
    while (text.ends_with('.')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view tidy_ends(std::string_view name) {
    // White space goes first so that the dots in front of it are reached: "a. " becomes "a".
    return without_trailing_dots(utf8::trim_whitespace(name));
}

// Cuts the stem at a character boundary and keeps a short extension.
std::string shortened(std::string_view name) {
    const NameParts parts = split_file_name(name);
    // An extension over 111 bytes is cut like ordinary text. The check also keeps the subtraction
    // below from wrapping.
    if (!parts.extension || parts.extension->size() + 1 > longest_name / 2) {
        return std::string(tidy_ends(utf8::cut(name, longest_name)));
    }
    // With the extension "pdf" the stem gets 224 - 3 - 1 = 220 bytes.
    const std::size_t stem_room = longest_name - parts.extension->size() - 1;
    std::string result(utf8::cut(parts.stem, stem_room));
    result += '.';
    result += *parts.extension;
    return std::string(tidy_ends(result));
}

} // namespace

char32_t sanitize_char(char32_t character) {
    const bool control = character <= 0x1F || (character >= 0x7F && character <= 0x9F);
    if (control || forbidden.find(character) != std::u32string_view::npos) {
        return U'_';
    }
    return character;
}

std::string collect_sanitized(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Step step = utf8::decode(text, at);
        // An invalid sequence becomes U+FFFD, three bytes long, so the result can outgrow the
        // reserved size.
        utf8::append(result, step.valid ? sanitize_char(step.value) : utf8::replacement_character);
        at += step.length;
    }
    return result;
}

std::string sanitize_file_name(std::string_view name) {
    const std::string cleaned = collect_sanitized(name);
    std::string result(tidy_ends(cleaned));
    if (result.size() > longest_name) {
        result = shortened(result);
    }
    // A name made only of dots, such as "..", is empty by now and takes the fallback.
    return result.empty() ? std::string(fallback_file_name) : result;
}

NameParts split_file_name(std::string_view name) {
    // "a.tar.gz" gives "a.tar" and "gz"; "a." gives an empty extension, not an absent one. Both
    // parts are views into `name`, which must outlive them.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {name, std::nullopt};
    }
    return {name.substr(0, dot), name.substr(dot + 1)};
}

} // namespace velmor::engine
