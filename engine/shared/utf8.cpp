/*
 * Decodes, checks, repairs and trims UTF-8 text held in plain byte strings. decode() is the core:
 * it judges one sequence at a given offset and reports how many bytes to step over, valid or not.
 * The validating, repairing and trimming loops advance by that length, which is at least one, so
 * they end on malformed input too. append() goes the other way, from a code point to bytes.
 */
#include "engine/shared/utf8.hpp"

#include <algorithm>

namespace velmor::engine::utf8 {
namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Sequence length announced by a lead byte; 0 for a byte that cannot start one.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of values below
    // 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    // Lead bytes from 0xF5 up would encode values past U+10FFFF.
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// The allowed range of the byte after a lead byte; it rules out overlong forms,
// surrogates and values past U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char byte) {
    switch (lead) {
    case 0xE0:
        return byte >= 0xA0 && byte <= 0xBF;
    case 0xED:
        return byte >= 0x80 && byte <= 0x9F;
    case 0xF0:
        return byte >= 0x90 && byte <= 0xBF;
    case 0xF4:
        return byte >= 0x80 && byte <= 0x8F;
    default:
        return is_continuation(byte);
    }
}

} // namespace

Step decode(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = sequence_length(lead);
    if (length == 0) {
        return {};
    }
    if (length == 1) {
        return {lead, 1, true};
    }
    // Keeps the payload bits of the lead byte; each continuation byte then adds six. For C3 A9 the
    // mask is 0xFF >> 3 = 0x1F, leaving 3, and (3 << 6) | 0x29 gives 0xE9.
    char32_t value = lead & (0xFF >> (length + 1));
    for (std::size_t index = 1; index < length; ++index) {
        // Text that ends inside a sequence yields one invalid step over the bytes present: E2 82
        // at the end gives length 2.
        if (at + index >= text.size()) {
            return {0, index, false};
        }
        const auto byte = static_cast<unsigned char>(text[at + index]);
        const bool fits = index == 1 ? second_byte_fits(lead, byte) : is_continuation(byte);
        // The byte that does not fit is not consumed, since it may start a character of its own:
        // in C3 41 the step covers C3 and the next one reads "A".
        if (!fits) {
            return {0, index, false};
        }
        value = (value << 6) | (byte & 0x3F);
    }
    return {value, length, true};
}

bool is_valid(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Step step = decode(text, at);
        if (!step.valid) {
            return false;
        }
        at += step.length;
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Step step = decode(bytes, at);
        if (step.valid) {
            text.append(bytes.substr(at, step.length));
        } else {
            append(text, replacement_character);
        }
        at += step.length;
    }
    return text;
}

// Puts the high bits in the lead byte and six bits in each byte after it: 0xE9 becomes 0xC0 | 3
// and 0x80 | 0x29, that is C3 A9.
void append(std::string& text, char32_t character) {
    if (character < 0x80) {
        text += static_cast<char>(character);
    } else if (character < 0x800) {
        text += static_cast<char>(0xC0 | (character >> 6));
        text += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        text += static_cast<char>(0xE0 | (character >> 12));
        text += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (character >> 18));
        text += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (character & 0x3F));
    }
}

bool is_whitespace(char32_t character) {
    return (character >= 0x09 && character <= 0x0D) || character == 0x20 || character == 0x85 ||
           character == 0xA0 || character == 0x1680 ||
           (character >= 0x2000 && character <= 0x200A) || character == 0x2028 ||
           character == 0x2029 || character == 0x202F || character == 0x205F || character == 0x3000;
}

std::string_view trim_whitespace(std::string_view text) {
    // These starting values describe an empty range, so text made up of white space alone fails
    // the final test and gives an empty view.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Step step = decode(text, at);
        if (!step.valid || !is_whitespace(step.value)) {
            // begin sticks at the first character that is not white space, while end moves on with
            // each later one. For " a b " they finish at 1 and 4, which keeps the inner space.
            begin = std::min(begin, at);
            end = at + step.length;
        }
        at += step.length;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

std::string_view cut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    // text[end] is the first byte left out; while it is a continuation byte, the cut would split a
    // character. With 61 C3 A9 and a limit of 2, end steps back from 2 to 1 and leaves "a".
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) {
        --end;
    }
    return text.substr(0, end);
}

} // namespace velmor::engine::utf8
