/*
 * Takes over the download list and the preferences from a folder next to the data folder, for as
 * long as the data folder has no list of its own.
 */
#include "app/native/manager/legacy_data.hpp"

#include "app/native/manager/app_folders.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/prefs_store.hpp"
#include "platform/file.hpp"
#include "platform/folders.hpp"

namespace velmor::manager {
namespace {

// The content goes through memory instead of a file copy, so the target is written with mode 0600
// whatever the source's mode is. A source that cannot be read leaves the target untouched.
void copy_private_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (auto content = platform::read_whole_file(from)) {
        (void)platform::write_file_atomically(to, *content, 0600);
    }
}

} // namespace

void migrate_legacy_data(const std::filesystem::path& data_folder) {
    // A bare relative path such as "data" has no parent in which to look for the sibling folder.
    if (!data_folder.has_parent_path()) {
        return;
    }
    const auto legacy = data_folder.parent_path() / legacy_identifier;
    if (!platform::is_directory(legacy) || platform::entry_exists(data_folder / list_file_name)) {
        return;
    }
    (void)platform::create_private_folder(data_folder);
    copy_private_file(legacy / list_file_name, data_folder / list_file_name);
    if (!platform::entry_exists(data_folder / prefs_file_name)) {
        copy_private_file(legacy / prefs_file_name, data_folder / prefs_file_name);
    }
}

} // namespace velmor::manager
