/*
 * Trims and repairs text byte by byte with one strict UTF-8 decoder. decode_at reports a code
 * point, or an ill-formed stretch, together with the bytes it takes. That length is at least 1, so
 * the loops that step by it always end. Trimming treats ill-formed bytes as content and keeps
 * them, while utf8_lossy puts a replacement character in their place.
 */
#include "app/native/manager/text.hpp"

#include <optional>

namespace velmor::manager {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 1; // bytes taken: the sequence, or its longest ill-formed start
    bool valid = false;
};

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// The allowed range of the second byte after a lead byte.
std::pair<unsigned char, unsigned char> second_byte_range(unsigned char lead) {
    // The narrowed ranges shut out overlong forms (after E0 and F0), surrogates (after ED) and
    // values above U+10FFFF (after F4).
    switch (lead) {
    case 0xE0:
        return {0xA0, 0xBF};
    case 0xED:
        return {0x80, 0x9F};
    case 0xF0:
        return {0x90, 0xBF};
    case 0xF4:
        return {0x80, 0x8F};
    default:
        return {0x80, 0xBF};
    }
}

Decoded decode_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t value = 0;
    if (in_range(lead, 0xC2, 0xDF)) {
        length = 2;
        value = lead & 0x1F;
    } else if (in_range(lead, 0xE0, 0xEF)) {
        length = 3;
        value = lead & 0x0F;
    } else if (in_range(lead, 0xF0, 0xF4)) {
        length = 4;
        value = lead & 0x07;
    } else {
        // Stray continuation bytes, C0, C1 and F5 upwards cannot begin a sequence, so each is one
        // invalid byte by the defaults of Decoded.
        return {};
    }
    for (std::size_t index = 1; index < length; ++index) {
        if (at + index >= text.size()) {
            return {0, index, false};
        }
        const auto byte = static_cast<unsigned char>(text[at + index]);
        const auto [low, high] = index == 1 ? second_byte_range(lead)
                                            : std::pair<unsigned char, unsigned char>{0x80, 0xBF};
        if (!in_range(byte, low, high)) {
            // The offending byte is not counted. For E2 41 the length is 1, and the next call
            // reads 41 as "A" instead of losing it.
            return {0, index, false};
        }
        // Each continuation byte adds six bits. E2 82 AC starts at 0x2, becomes 0x82 and ends as
        // 0x20AC.
        value = (value << 6) | (byte & 0x3F);
    }
    return {value, length, true};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

} // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::optional<std::size_t> first;
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = decode_at(text, at);
        if (!decoded.valid || !is_white_space(decoded.code_point)) {
            // `first` is set once, while `end` moves past each character that is not white space.
            // For " a b " they finish at 1 and 4, which keeps the inner space. The result is a
            // view into the caller's text and must not outlive it.
            first = first.value_or(at);
            end = at + decoded.length;
        }
        at += decoded.length;
    }
    return first ? text.substr(*first, end - *first) : std::string_view();
}

bool is_blank(std::string_view text) {
    return trim_unicode_whitespace(text).empty();
}

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto decoded = decode_at(bytes, at);
        if (decoded.valid) {
            text += bytes.substr(at, decoded.length);
        } else {
            // The replacement takes three bytes, so the text can outgrow the reserved size.
            text += replacement_character;
        }
        at += decoded.length;
    }
    return text;
}

} // namespace velmor::manager
