#pragma once

#include "platform/os_error.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace velmor::platform {

// The user's base folders. On Linux these follow the XDG base-directory rules: an
// absolute $XDG_CONFIG_HOME / $XDG_DATA_HOME, else ~/.config / ~/.local/share.
// They fail only when no home folder is known.
std::expected<std::filesystem::path, std::string> roaming_data_home();
std::expected<std::filesystem::path, std::string> local_data_home();

// The user's Downloads folder: XDG_DOWNLOAD_DIR from user-dirs.dirs, else ~/Downloads.
std::expected<std::filesystem::path, std::string> downloads_folder();

// Creates `folder` and its missing parents with mode 0700 and makes `folder` itself 0700.
std::expected<void, OsError> create_private_folder(const std::filesystem::path& folder);

} // namespace velmor::platform
