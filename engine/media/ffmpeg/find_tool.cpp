/*
 * Finds a command-line tool by walking an ordered list of folders, and works out the extra
 * environment entries it is run with. Earlier folders win, so a copy in VELMOR_FFMPEG_DIR hides
 * one beside the program, which in turn hides one on PATH. The list is rebuilt from the
 * environment at each search, and nothing is cached here.
 */
#include "engine/media/ffmpeg/find_tool.hpp"

#include "engine/shared/utf8.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"

#include <fmt/format.h>

namespace velmor::engine {

std::vector<std::filesystem::path> tool_search_folders() {
    std::vector<std::filesystem::path> folders;
    if (const auto dir = platform::environment_variable("VELMOR_FFMPEG_DIR");
        dir && utf8::is_valid(*dir)) {
        folders.emplace_back(*dir);
    }
    if (const auto program = platform::running_program_path();
        program && program->has_parent_path()) {
        folders.push_back(program->parent_path());
    }
    if (const auto path = platform::environment_variable("PATH")) {
        for (auto& entry : platform::split_search_path(*path)) {
            folders.emplace_back(std::move(entry));
        }
    }
    return folders;
}

std::optional<std::filesystem::path>
find_file_in_dirs(const std::vector<std::filesystem::path>& folders, std::string_view file_name) {
    for (const auto& folder : folders) {
        auto candidate = folder / file_name;
        if (platform::is_executable_file(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

platform::EnvironmentEntries tool_environment(const std::filesystem::path& tool) {
    const auto dir = platform::environment_variable("VELMOR_FFMPEG_DIR");
    if (!dir || dir->empty()) {
        return {};
    }
    const std::filesystem::path folder = std::filesystem::path(*dir).lexically_normal();
    const auto lib = folder.parent_path() / "lib";
    // Both sides are normalised so that spellings such as /opt/ff/./bin and /opt/ff/bin compare
    // equal. With that folder set, /opt/ff/bin/ffmpeg gets /opt/ff/lib if it is a directory, while
    // a tool found elsewhere, say /usr/bin/ffmpeg, gets no extra entries.
    if (tool.parent_path().lexically_normal() != folder || !platform::is_directory(lib)) {
        return {};
    }
    return platform::library_path_first(lib);
}

std::expected<std::filesystem::path, EngineError> find_tool(std::string_view name) {
    const std::string file_name = platform::executable_file_name(name);
    if (auto found = find_file_in_dirs(tool_search_folders(), file_name)) {
        return *found;
    }
    return std::unexpected(EngineError::message(
        fmt::format("لم يُعثر على {}. فعّل ميزة الفيديو أو ثبّت FFmpeg من حزم النظام", name)));
}

} // namespace velmor::engine
