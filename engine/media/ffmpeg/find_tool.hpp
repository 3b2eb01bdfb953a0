#pragma once

#include "engine/shared/error.hpp"
#include "platform/environment.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::engine {

// The folders searched for a tool, in order: VELMOR_FFMPEG_DIR, the running program's
// folder, then each PATH entry.
std::vector<std::filesystem::path> tool_search_folders();

// The first folder that holds `file_name` as an executable regular file, joined with it.
std::optional<std::filesystem::path>
find_file_in_dirs(const std::vector<std::filesystem::path>& folders, std::string_view file_name);

// What a tool's environment needs beyond the program's own: a tool of VELMOR_FFMPEG_DIR
// finds its shared libraries in the lib folder beside its own.
platform::EnvironmentEntries tool_environment(const std::filesystem::path& tool);

// The full path of "ffmpeg" or "ffprobe", or the message telling the user to install it.
std::expected<std::filesystem::path, EngineError> find_tool(std::string_view name);

} // namespace velmor::engine
