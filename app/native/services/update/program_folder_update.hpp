#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace velmor::services {

// Replaces `program_folder` with the content of the tar package `package`: the package is
// checked whole first (names inside the folder, only files and folders, `program_file` at
// its top), unpacked into a new folder beside the program folder and swapped in. Nothing
// is replaced on failure; the reader's or the system's text.
// The name start of the folder that a new version is unpacked into, beside the program folder.
std::string staging_prefix(const std::filesystem::path& program_folder);

std::expected<void, std::string> replace_program_folder(const std::filesystem::path& package,
                                                        const std::filesystem::path& program_folder,
                                                        const std::string& program_file);

} // namespace velmor::services
