/*
 * Hands an address to the desktop's browser only after checking it against the caller's prefixes
 * and a set of refused bytes.
 */
#include "app/native/services/links/link_opening.hpp"

#include "platform/desktop_open.hpp"

#include <algorithm>

namespace velmor::services {
namespace {

// Taking the byte as unsigned keeps values from 0x80 up, negative in a signed char, out of the
// 0x20 test, so UTF-8 letters are accepted.
bool is_refused_byte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7f || byte == ' ' || byte == '"';
}

} // namespace

// An empty list allows nothing, while an empty prefix in it would match every address.
bool link_is_allowed(std::string_view url, const std::vector<std::string>& prefixes) {
    const bool listed = std::ranges::any_of(
        prefixes, [&](const std::string& prefix) { return url.starts_with(prefix); });
    return listed && std::ranges::none_of(url, [](char c) {
               return is_refused_byte(static_cast<unsigned char>(c));
           });
}

std::expected<void, std::string> open_link(const std::string& url,
                                           const std::vector<std::string>& prefixes) {
    if (!link_is_allowed(url, prefixes)) {
        return std::unexpected(std::string(link_refused_text));
    }
    if (auto opened = platform::open_address_in_browser(url); !opened) {
        return std::unexpected(opened.error().text());
    }
    return {};
}

} // namespace velmor::services
