/*
 * Derives the paths beside a download's target by adding suffixes to its full name, checks whether
 * that set of names is free and creates the partial file.
 */
#include "engine/shared/companion_files.hpp"

namespace velmor::engine {

std::filesystem::path append_path_suffix(const std::filesystem::path& path,
                                         std::string_view suffix) {
    std::filesystem::path result = path;
    // The old extension stays: "a.mp4" with ".part" gives "a.mp4.part".
    result += suffix;
    return result;
}

std::filesystem::path part_path(const std::filesystem::path& target) {
    return append_path_suffix(target, part_suffix);
}

std::filesystem::path state_path(const std::filesystem::path& target) {
    return append_path_suffix(target, state_suffix);
}

bool name_is_free(const std::filesystem::path& target) {
    return !platform::path_exists(target) && !platform::path_exists(part_path(target)) &&
           !platform::path_exists(state_path(target)) &&
           !platform::path_exists(append_path_suffix(target, work_folder_suffix));
}

std::expected<platform::File, platform::OsError>
create_fresh_part(const std::filesystem::path& target) {
    // Checks and creates in one step, whereas `name_is_free` only looks, and the name could be
    // taken between the look and the creation.
    return platform::File::open(part_path(target), platform::OpenMode::create_new);
}

} // namespace velmor::engine
