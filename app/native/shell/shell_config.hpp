#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor::shell {

// The program's identity.
inline constexpr std::string_view product_name = "Velmor";
inline constexpr std::string_view program_name = "velmor";
inline constexpr std::string_view app_version = VELMOR_VERSION;
inline constexpr std::string_view package_description = "Velmor: مدير تحميل بواجهة عربية";

// The one window.
inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view main_window_title = "Velmor — مدير التحميل";
inline constexpr int main_window_width = 1060;
inline constexpr int main_window_height = 700;
inline constexpr int main_window_min_width = 720;
inline constexpr int main_window_min_height = 480;

// The page's own origin, <scheme>://<host>, and its first page.
inline constexpr std::string_view page_scheme = "velmor";
inline constexpr std::string_view page_host = "app";
inline constexpr std::string_view page_start_key = "/index.html";
// The message channel of the page API.
inline constexpr std::string_view page_message_handler = "velmor";

// The maker's web service, whose images the page may show.
inline constexpr std::string_view maker_origin = "https://tobri.dev";

// The content-security policy of a page, with the CSP script sources of its asset table.
std::string page_csp(const std::vector<std::string>& script_hashes);

} // namespace velmor::shell
