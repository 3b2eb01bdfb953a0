#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::services {

// The file that the packaging writes into the program folder: its first line names the
// form of the installation, every further line one file or folder of the package.
inline constexpr std::string_view program_marker_name = "velmor-package.txt";

enum class InstallForm { portable, package_manager, installed };

struct ProgramMarker {
    InstallForm form = InstallForm::portable;
    // The package's names inside the program folder, relative to it.
    std::vector<std::string> files;
};

// Reads a marker's text; nothing when it is not one.
std::optional<ProgramMarker> parse_program_marker(std::string_view text);

// The folder as a path without a trailing separator or "." and ".." parts.
std::filesystem::path normal_folder(const std::filesystem::path& folder);

// A folder that other programs share (the root, any bin or sbin) is never swapped out whole.
bool is_shared_program_folder(const std::filesystem::path& folder);

// Whether an update may swap `folder` out: it must be the program folder of a portable
// Velmor in a folder of its own, holding nothing but the package's own names, and this
// process must be able to change both it and the folder that holds it. Otherwise the Arabic
// text that tells the user why not.
std::expected<void, std::string> check_updatable_folder(const std::filesystem::path& folder);

} // namespace velmor::services
