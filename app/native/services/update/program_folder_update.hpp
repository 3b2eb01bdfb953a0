#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmor::services {

// The one folder at the top of an update package, as the packaging writes it.
inline constexpr std::string_view package_folder_name = "velmor";

// The name start of the folder that a new version is unpacked into, beside the program folder.
std::string staging_prefix(const std::filesystem::path& program_folder);

// Replaces `program_folder` with the content of the package's folder in the tar package
// `package`: the package is checked whole first (one folder at its top, names inside it,
// only files and folders, `program_file` in it), unpacked into a new folder beside the
// program folder and swapped in. Nothing is replaced on failure; the reader's or the
// system's text.
std::expected<void, std::string> replace_program_folder(const std::filesystem::path& package,
                                                        const std::filesystem::path& program_folder,
                                                        const std::string& program_file);

} // namespace velmor::services
