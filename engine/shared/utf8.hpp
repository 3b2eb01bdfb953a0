#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor::engine::utf8 {

inline constexpr char32_t replacement_character = 0xFFFD;

// One step through UTF-8 text: a character, or an invalid sequence of `length` bytes
// (the longest start of a well-formed sequence, at least one byte).
struct Step {
    char32_t value = 0;
    std::size_t length = 1;
    bool valid = false;
};

// Decodes at byte `at`, which must lie inside `text`.
Step decode(std::string_view text, std::size_t at);

bool is_valid(std::string_view text);
// Replaces each invalid sequence with U+FFFD.
std::string lossy(std::string_view bytes);
void append(std::string& text, char32_t character);

// The Unicode White_Space property.
bool is_whitespace(char32_t character);
// `text` (valid UTF-8) without white space at either end.
std::string_view trim_whitespace(std::string_view text);
// The longest prefix of `text` (valid UTF-8) of at most `limit` bytes that ends on a
// character boundary.
std::string_view cut(std::string_view text, std::size_t limit);

} // namespace velmor::engine::utf8
