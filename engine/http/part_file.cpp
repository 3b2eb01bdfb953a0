/*
 * Creates a ".part" in one of two ways, so that starting afresh cannot wipe a file behind a newly
 * picked name.
 */
#include "engine/http/part_file.hpp"

#include "engine/shared/companion_files.hpp"

namespace velmor::engine {

std::expected<platform::File, platform::OsError>
create_part_file(const std::filesystem::path& target, bool picked_name) {
    if (picked_name) {
        return create_fresh_part(target);
    }
    return platform::File::open(part_path(target), platform::OpenMode::create_truncate);
}

} // namespace velmor::engine
