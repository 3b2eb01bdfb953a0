#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::services {

// Where an archive entry of the tools package goes inside the tools folder: the programs
// of TOP/bin (ffplay skipped) into bin, the shared libraries of TOP/lib into lib, and
// TOP/LICENSE.txt; nothing for every other entry.
std::optional<std::filesystem::path> tools_entry_target(std::string_view entry_name);

// Unpacks the tools package `archive` into `tools_folder` (whose bin and lib are fresh):
// regular files, never written through a symbolic link, and the links in lib that point
// at a plain name in lib (a library's soname); the reader's or the system's text.
std::expected<void, std::string> unpack_video_tools(const std::filesystem::path& archive,
                                                    const std::filesystem::path& tools_folder);

} // namespace velmor::services
