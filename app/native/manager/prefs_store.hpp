#pragma once

#include "app/native/manager/prefs.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmor::manager {

class ShellHandle;

inline constexpr std::string_view prefs_file_name = "prefs.json";

// prefs.json in the data folder, resolved afresh; none when the folder is unknown.
std::optional<std::filesystem::path> prefs_path(ShellHandle& shell);

// A copy of the current preferences. The first call reads prefs.json (a file that is
// missing or does not read gives the fallback record; a `dir` that is no folder falls back
// alone), caches it and sets the speed limiter's rate. Never fails.
Prefs prefs(ShellHandle& shell);

// Writes prefs.json (creating its folder) through a temporary file, then replaces the
// cache, which takes the record even when the file could not be written.
void save_prefs(ShellHandle& shell, Prefs record);

} // namespace velmor::manager
