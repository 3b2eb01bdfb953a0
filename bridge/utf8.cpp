/*
 * Checks text for well-formed UTF-8 by stepping from sequence to sequence; the first one that is
 * malformed or cut off ends the check with false, and empty text is valid.
 */
#include "bridge/utf8.hpp"

#include <cstddef>

namespace velmor::bridge {
namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence that starts at `index`, or 0 when it is not well formed.
std::size_t sequence_length(std::string_view text, std::size_t index) {
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char lowest_second = 0x80;
    unsigned char highest_second = 0xBF;
    // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be overlong, and after ED one above 9F a
        // surrogate: ED A0 80 would be U+D800.
        lowest_second = lead == 0xE0 ? 0xA0 : 0x80;
        highest_second = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 80 would again start an overlong form, and F4 90 80 80 would be U+110000, past the
        // last code point.
        lowest_second = lead == 0xF0 ? 0x90 : 0x80;
        highest_second = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Has to come before the reads below, which reach up to index + length - 1.
    if (index + length > text.size()) {
        return 0;
    }
    const auto second = static_cast<unsigned char>(text[index + 1]);
    if (second < lowest_second || second > highest_second) {
        return 0;
    }
    for (std::size_t offset = 2; offset < length; ++offset) {
        if (!is_continuation(static_cast<unsigned char>(text[index + offset]))) {
            return 0;
        }
    }
    return length;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t length = sequence_length(text, index);
        if (length == 0) {
            return false;
        }
        index += length;
    }
    return true;
}

} // namespace velmor::bridge
