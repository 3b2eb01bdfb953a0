/*
 * Keeps the preferences in a cache backed by a file. The first request loads the file and passes
 * its speed limit to the limiter, and later ones copy the cached record. Saving replaces first the
 * file, then the cache. Faults while loading lead to default values, so callers have no error to
 * handle.
 */
#include "app/native/manager/prefs_store.hpp"

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/shell_handle.hpp"
#include "platform/file.hpp"
#include "platform/folders.hpp"

namespace velmor::manager {
namespace {

std::filesystem::path fallback_dir(ShellHandle& shell) {
    return shell.download_dir().value_or(std::filesystem::path("."));
}

Prefs fallback_prefs(ShellHandle& shell) {
    Prefs record;
    record.dir = fallback_dir(shell);
    return record;
}

Prefs load_prefs(ShellHandle& shell) {
    const auto path = prefs_path(shell);
    if (!path) {
        return fallback_prefs(shell);
    }
    auto text = platform::read_whole_file(*path);
    if (!text) {
        return fallback_prefs(shell);
    }
    auto value = parse_strict(*text, is_prefs_key);
    auto record = value ? visit_prefs(*value) : Read<Prefs>(std::unexpected(value.error()));
    if (!record) {
        return fallback_prefs(shell);
    }
    // Only the record in memory gets the other folder; the file keeps its `dir`, which is used
    // again by a later load if the folder is back.
    if (!platform::is_directory(record->dir)) {
        record->dir = fallback_dir(shell);
    }
    return std::move(*record);
}

} // namespace

std::optional<std::filesystem::path> prefs_path(ShellHandle& shell) {
    auto folder = shell.app_data_dir();
    if (!folder) {
        return std::nullopt;
    }
    return *folder / prefs_file_name;
}

Prefs prefs(ShellHandle& shell) {
    auto& downloads = shell.downloads();
    // The lock is held through the load, so callers that arrive together read the file once.
    auto cache = downloads.prefs.lock();
    if (!cache->has_value()) {
        *cache = load_prefs(shell);
        downloads.limiter->set_rate((*cache)->speed_limit);
    }
    return **cache;
}

void save_prefs(ShellHandle& shell, Prefs record) {
    auto& downloads = shell.downloads();
    // Held over both the file and the cache, so overlapping saves replace them in the same order.
    // The cache has its own lock, taken only at the end, so readers do not wait for the disk.
    std::scoped_lock saving(downloads.prefs_save_lock);
    if (const auto path = prefs_path(shell)) {
        if (auto text = pretty_text(prefs_to_json(record))) {
            (void)platform::create_private_folder(path->parent_path());
            (void)platform::write_file_atomically(*path, *text, 0600);
        }
    }
    *downloads.prefs.lock() = std::move(record);
}

} // namespace velmor::manager
