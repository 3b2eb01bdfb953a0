#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmor::manager {

inline constexpr std::string_view app_identifier = "dev.tobri.velmor";
// An earlier identifier; its data folder lies beside the current one.
inline constexpr std::string_view legacy_identifier = "com.velmor.app";

// The roaming and local data folders joined with the identifier, and the user's
// Downloads folder. Nothing is created.
std::expected<std::filesystem::path, std::string> app_data_dir();
std::expected<std::filesystem::path, std::string> app_local_data_dir();
std::expected<std::filesystem::path, std::string> download_dir();

} // namespace velmor::manager
