#pragma once

#include "platform/os_error.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace velmor::platform {

// Opens a file or folder with the desktop's default application (xdg-open).
std::expected<void, OsError> open_with_default_app(const std::filesystem::path& path);

// Opens a web address with the desktop's default browser (xdg-open), without waiting.
std::expected<void, OsError> open_address_in_browser(const std::string& address);

// Shows a file selected in the file manager (FileManager1 ShowItems over D-Bus); when that
// call fails, opens the file's folder instead.
std::expected<void, OsError> show_selected_in_file_manager(const std::filesystem::path& file);

// The file: URI of an absolute path, every byte outside the unreserved set and "/"
// percent-encoded.
std::string file_uri(const std::filesystem::path& absolute_path);

} // namespace velmor::platform
