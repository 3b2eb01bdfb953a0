/*
 * Finds the FFmpeg tools in the program's own data folder, publishes their bin folder through
 * VELMOR_FFMPEG_DIR and reports on them as JSON. A status request refreshes that variable first,
 * then looks both tools up and compares the path found with the own folder. Nothing is cached
 * here, so each request checks the disk again.
 */
#include "app/native/services/video/video_tools.hpp"

#include "app/native/manager/shell_handle.hpp"
#include "engine/media/ffmpeg/find_tool.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace velmor::services {
namespace {

// Works on the text alone, without following links. Empty parts are dropped because a trailing
// slash yields one: "a/./b/" and "a/b" both give "a", "b".
std::vector<std::string> components(const std::filesystem::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path.lexically_normal()) {
        if (!part.empty()) {
            parts.push_back(part.native());
        }
    }
    return parts;
}

// Whole components from the start, each compared as exact text.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto inner = components(path);
    const auto outer = components(folder);
    // The size test also keeps std::equal from reading past `inner`. Whole parts are compared, so
    // /d/ffmpeg-old/x is not inside /d/ffmpeg.
    return inner.size() > outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

} // namespace

std::optional<std::filesystem::path> ffmpeg_dir(manager::ShellHandle& app) {
    auto local = app.local_data_dir();
    if (!local) {
        return std::nullopt;
    }
    return *local / "ffmpeg";
}

bool is_file(const std::filesystem::path& path) {
    return platform::path_exists(path) && !platform::is_directory(path);
}

void setup_ffmpeg_env(manager::ShellHandle& app) {
    const auto folder = ffmpeg_dir(app);
    if (!folder) {
        return;
    }
    const std::filesystem::path bin = *folder / "bin";
    // With either tool missing, the variable keeps whatever value it had.
    if (is_file(bin / platform::executable_file_name("ffmpeg")) &&
        is_file(bin / platform::executable_file_name("ffprobe"))) {
        platform::set_program_value("VELMOR_FFMPEG_DIR", bin.native());
    }
}

nlohmann::ordered_json video_status(manager::ShellHandle& app) {
    setup_ffmpeg_env(app);
    const auto ffmpeg = engine::find_tool("ffmpeg");
    const auto ffprobe = engine::find_tool("ffprobe");
    nlohmann::ordered_json status;
    status["ready"] = ffmpeg.has_value() && ffprobe.has_value();
    status["source"] = nullptr;
    if (ffmpeg && ffprobe) {
        const auto folder = ffmpeg_dir(app);
        // Only the place of ffmpeg decides; without a local data folder the source is "system".
        const bool own = folder && lies_inside(*ffmpeg, *folder);
        status["source"] = own ? "velmor" : "system";
    }
    return status;
}

void emit_video_setup(manager::ShellHandle& app, std::string_view stage, std::uint64_t done,
                      std::uint64_t total) {
    const nlohmann::json payload = {{"done", done}, {"stage", stage}, {"total", total}};
    app.emit("video-setup", payload.dump());
}

} // namespace velmor::services
