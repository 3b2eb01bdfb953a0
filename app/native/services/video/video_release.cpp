/*
 * Turns a release's JSON document into the one asset to download, or a failure text. The asset is
 * found by exact name, its digest must carry the SHA-256 prefix, and its normalised address must
 * begin with the caller's prefix. Types are tested before values are read, so a member of the
 * wrong kind leads to a refusal or a default instead of a JSON exception.
 */
#include "app/native/services/video/video_release.hpp"

#include "engine/http/client/url.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace velmor::services {
namespace {

constexpr std::string_view digest_prefix = "sha256:";

const nlohmann::json* find_asset(const nlohmann::json& release, const std::string& name) {
    if (!release.is_object()) {
        return nullptr;
    }
    const auto assets = release.find("assets");
    if (assets == release.end() || !assets->is_array()) {
        return nullptr;
    }
    const auto found = std::ranges::find_if(*assets, [&](const nlohmann::json& asset) {
        const auto asset_name = asset.is_object() ? asset.find("name") : asset.end();
        return asset.is_object() && asset_name != asset.end() && asset_name->is_string() &&
               asset_name->get_ref<const std::string&>() == name;
    });
    // Points into `release`, so the result is valid only as long as that document is.
    return found == assets->end() ? nullptr : &*found;
}

std::string text_member(const nlohmann::json& asset, const char* key) {
    const auto value = asset.find(key);
    return value != asset.end() && value->is_string() ? value->get<std::string>() : "";
}

std::uint64_t size_member(const nlohmann::json& asset) {
    const auto value = asset.find("size");
    // A missing, negative or fractional size becomes 0, the same value as a declared 0.
    return value != asset.end() && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

std::string lower_case(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::expected<VideoAsset, std::string> choose_video_asset(const nlohmann::json& release,
                                                          const std::string& asset_name,
                                                          const std::string& download_prefix) {
    const nlohmann::json* asset = find_asset(release, asset_name);
    if (asset == nullptr) {
        return std::unexpected(fmt::format("لم يُعثر على {} في الإصدار الرسمي", asset_name));
    }
    const auto digest = asset->find("digest");
    if (digest == asset->end() || !digest->is_string() ||
        !digest->get_ref<const std::string&>().starts_with(digest_prefix)) {
        return std::unexpected(std::string("الإصدار بلا بصمة SHA-256، فلن يُنزَّل"));
    }
    // The prefix is cut before lowering, so "sha256:AB12" is kept as "ab12".
    VideoAsset chosen{text_member(*asset, "browser_download_url"),
                      {},
                      size_member(*asset),
                      lower_case(digest->get<std::string>().substr(digest_prefix.size()))};
    // The address as the HTTP client will reach it, dot segments resolved.
    const auto reached = engine::Url::parse_web(chosen.url);
    // Testing the normalised text refuses an address that only looks right: under a prefix ending
    // in /a/b/, /a/b/../c becomes /a/c and fails.
    if (!reached || !reached->text().starts_with(download_prefix)) {
        return std::unexpected(fmt::format("رابط غير متوقع: {}", chosen.url));
    }
    chosen.fetch_url = reached->text();
    return chosen;
}

} // namespace velmor::services
