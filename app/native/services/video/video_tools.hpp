#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace velmor::manager {
class ShellHandle;
}

namespace velmor::services {

// The program's own FFmpeg tools folder: the local data folder joined with "ffmpeg".
std::optional<std::filesystem::path> ffmpeg_dir(manager::ShellHandle& app);

// Whether `path` is a file: its attributes read (links followed) and not a folder.
bool is_file(const std::filesystem::path& path);

// Points VELMOR_FFMPEG_DIR at the tools folder's bin once both tools are there.
void setup_ffmpeg_env(manager::ShellHandle& app);

// {"ready", "source"}: whether both tools are found, and whether ffmpeg is the program's
// own ("velmor") or another ("system").
nlohmann::ordered_json video_status(manager::ShellHandle& app);

// Broadcasts one `video-setup` progress event.
void emit_video_setup(manager::ShellHandle& app, std::string_view stage, std::uint64_t done,
                      std::uint64_t total);

} // namespace velmor::services
