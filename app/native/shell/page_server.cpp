/*
 * Answers page requests from the asset table alone. One key selects the body, the content type and
 * the hashes that go into the policy, so the three belong to the same asset.
 */
#include "app/native/shell/page_server.hpp"

#include "app/native/shell/shell_config.hpp"

#include <array>
#include <utility>

namespace velmor::shell {

std::string_view content_type_of(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".txt", "text/plain"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".webp", "image/webp"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},
    }};
    for (const auto& [extension, type] : types) {
        // Endings are compared with their case, so "/a.PNG" gets the fallback type. ".js" does not
        // match "/a.json", so the order of the table does not matter.
        if (key.ends_with(extension)) {
            return type;
        }
    }
    return "application/octet-stream";
}

platform::desktop::PageResponse serve_page(const AssetTable& assets, std::string_view path) {
    // Only "/" is translated; every other path must equal a key exactly.
    const std::string_view key = path == "/" ? page_start_key : path;
    auto body = assets.get(key);
    if (!body) {
        return {404, "text/plain", {{"X-Content-Type-Options", "nosniff"}}, {}};
    }
    return {200,
            std::string(content_type_of(key)),
            {{"Content-Security-Policy", page_csp(assets.csp_hashes(key))},
             {"X-Content-Type-Options", "nosniff"}},
            std::move(*body)};
}

} // namespace velmor::shell
