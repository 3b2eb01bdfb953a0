#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace velmor::manager {

class Downloads;

// Opens a download's file (or folder) with the desktop's default application.
std::expected<void, std::string> open_file(Downloads& downloads, std::uint64_t id);

// Shows a download in the file manager: its file (or else its partial file) selected, or
// its folder when neither exists.
std::expected<void, std::string> show_in_folder(Downloads& downloads, std::uint64_t id);

} // namespace velmor::manager
