#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::services {

inline constexpr std::string_view link_refused_text = "رابط غير مسموح";

// Whether `url` starts, byte for byte, with one of `prefixes` and holds no control
// character, white space or double quote.
bool link_is_allowed(std::string_view url, const std::vector<std::string>& prefixes);

// Opens an allowed address in the user's browser; the refusal text or the start failure.
std::expected<void, std::string> open_link(const std::string& url,
                                           const std::vector<std::string>& prefixes);

} // namespace velmor::services
