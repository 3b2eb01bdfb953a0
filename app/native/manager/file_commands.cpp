/*
 * Opens a download, or shows it in the file manager, by its id. Both commands copy the item under
 * the lock and then work on the copy, so disk checks and desktop calls never hold up other users
 * of the list. Failures come back as text.
 */
#include "app/native/manager/file_commands.hpp"

#include "app/native/manager/downloads.hpp"
#include "platform/desktop_open.hpp"
#include "platform/file.hpp"

#include <algorithm>
#include <optional>

namespace velmor::manager {
namespace {

// Arabic texts returned to the caller: the first when no item has the id, the second when the item
// has no file on disk.
constexpr std::string_view not_found = "غير موجود";
constexpr std::string_view file_missing = "الملف غير موجود على القرص";

std::optional<Item> copy_of(Downloads& downloads, std::uint64_t id) {
    auto items = downloads.items.lock();
    const auto found = std::ranges::find(*items, id, &Item::id);
    if (found == items->end()) {
        return std::nullopt;
    }
    return clone_item(*found);
}

// Appends to the whole path without a separator and keeps the extension: "film.mp4" with ".part"
// gives "film.mp4.part".
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

// The download's file, else its partial file, else its folder.
std::filesystem::path shown_path(const Item& item) {
    if (item.output) {
        if (platform::path_exists(*item.output)) {
            return *item.output;
        }
        if (auto partial = with_suffix(*item.output, ".part"); platform::path_exists(partial)) {
            return partial;
        }
    }
    // Returned without a check, so the folder itself may be missing.
    return item.dir;
}

// Replaces the platform's error with its text, so that callers see one error type for a failed
// lookup and a failed desktop call.
std::expected<void, std::string> started(std::expected<void, platform::OsError> result) {
    if (!result) {
        return std::unexpected(result.error().text());
    }
    return {};
}

} // namespace

std::expected<void, std::string> open_file(Downloads& downloads, std::uint64_t id) {
    const std::optional<Item> item = copy_of(downloads, id);
    if (!item) {
        return std::unexpected(std::string(not_found));
    }
    if (!item->output || !platform::path_exists(*item->output)) {
        return std::unexpected(std::string(file_missing));
    }
    return started(platform::open_with_default_app(*item->output));
}

std::expected<void, std::string> show_in_folder(Downloads& downloads, std::uint64_t id) {
    const std::optional<Item> item = copy_of(downloads, id);
    if (!item) {
        return std::unexpected(std::string(not_found));
    }
    const std::filesystem::path target = shown_path(*item);
    // Only an existing non-directory is selected in its folder. A directory, or a path that does
    // not exist, goes to the default application instead, and any error from that call is
    // returned.
    if (platform::path_exists(target) && !platform::is_directory(target)) {
        return started(platform::show_selected_in_file_manager(target));
    }
    return started(platform::open_with_default_app(target));
}

} // namespace velmor::manager
