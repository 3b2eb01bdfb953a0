/*
 * Finds white space in UTF-8 text by comparing bytes, without decoding it. Each character in the
 * table is a sequence of one to three bytes, matched at the start, at the end or anywhere. In
 * valid UTF-8 such a match cannot begin inside another character, so no letter is cut apart.
 */
#include "app/native/services/common/white_space.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace velmor::services {
namespace {

using namespace std::string_view_literals;

// The White_Space code points, each as its UTF-8 bytes.
constexpr std::array<std::string_view, 25> white_space = {
    "\t"sv,     "\n"sv,     "\v"sv,     "\f"sv,     "\r"sv,     " "sv,      "\u0085"sv,
    "\u00a0"sv, "\u1680"sv, "\u2000"sv, "\u2001"sv, "\u2002"sv, "\u2003"sv, "\u2004"sv,
    "\u2005"sv, "\u2006"sv, "\u2007"sv, "\u2008"sv, "\u2009"sv, "\u200a"sv, "\u2028"sv,
    "\u2029"sv, "\u202f"sv, "\u205f"sv, "\u3000"sv,
};

// Gives the length in bytes of one leading white space character, for example 3 for U+3000; the 0
// for none ends the trimming loop.
std::size_t leading_white_space(std::string_view text) {
    for (const std::string_view space : white_space) {
        if (text.starts_with(space)) {
            return space.size();
        }
    }
    return 0;
}

std::size_t trailing_white_space(std::string_view text) {
    for (const std::string_view space : white_space) {
        if (text.ends_with(space)) {
            return space.size();
        }
    }
    return 0;
}

} // namespace

// The result is a view into the caller's text and must not outlive it. A text of nothing but white
// space becomes empty.
std::string_view trim_white_space(std::string_view text) {
    while (const std::size_t size = leading_white_space(text)) {
        text.remove_prefix(size);
    }
    while (const std::size_t size = trailing_white_space(text)) {
        text.remove_suffix(size);
    }
    return text;
}

bool contains_white_space(std::string_view text) {
    return std::ranges::any_of(white_space, [text](std::string_view space) {
        return text.find(space) != std::string_view::npos;
    });
}

} // namespace velmor::services
