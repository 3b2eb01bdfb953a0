/*
 * Removes a download's leftovers, whose paths the engine's own helpers derive from the final path;
 * one failed removal does not stop the next.
 */
#include "app/native/manager/partial_files.hpp"

#include "engine/media/media_output.hpp"
#include "engine/shared/companion_files.hpp"
#include "platform/file.hpp"

namespace velmor::manager {

void delete_partial_files(const std::filesystem::path& path) {
    (void)platform::remove_file(engine::part_path(path));
    (void)platform::remove_file(engine::state_path(path));
    (void)platform::remove_tree(engine::parts_dir_of(path));
}

} // namespace velmor::manager
