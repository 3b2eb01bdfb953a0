#pragma once

#include "platform/file.hpp"
#include "platform/os_error.hpp"

#include <expected>
#include <filesystem>
#include <string_view>

namespace velmor::engine {

inline constexpr std::string_view part_suffix = ".part";
inline constexpr std::string_view state_suffix = ".vlm";
inline constexpr std::string_view temporary_suffix = ".tmp";
inline constexpr std::string_view work_folder_suffix = ".parts";

// `path` with `suffix` appended to its last component as text, no separator added.
std::filesystem::path append_path_suffix(const std::filesystem::path& path,
                                         std::string_view suffix);
std::filesystem::path part_path(const std::filesystem::path& target);
std::filesystem::path state_path(const std::filesystem::path& target);

// True when none of the target, its ".part", its ".vlm" and a media work folder ".parts"
// can be found, so a new download never takes the name a paused one will finish under.
bool name_is_free(const std::filesystem::path& target);

// Creates the target's ".part" for a freshly named download, failing when anything
// already has that name, so two downloads never share one partial file.
std::expected<platform::File, platform::OsError>
create_fresh_part(const std::filesystem::path& target);

} // namespace velmor::engine
