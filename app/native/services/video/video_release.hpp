#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace velmor::services {

// The tools archive that a release offers.
struct VideoAsset {
    // As the release gives it.
    std::string url;
    // Normalised, the form checked against the download prefix and fetched.
    std::string fetch_url;
    std::uint64_t size = 0;
    // Lower-case hexadecimal SHA-256, as the release declares it.
    std::string digest;
};

// Picks the asset named `asset_name` out of a release document and checks its digest form
// and its normalised address against `download_prefix`; the Arabic failure text.
std::expected<VideoAsset, std::string> choose_video_asset(const nlohmann::json& release,
                                                          const std::string& asset_name,
                                                          const std::string& download_prefix);

} // namespace velmor::services
