#include "app/native/manager/list_file.hpp"

#include "app/native/manager/shell_handle.hpp"
#include "app/native/manager/unix_time.hpp"
#include "engine/shared/utf8.hpp"
#include "platform/file.hpp"
#include "platform/folders.hpp"
#include "platform/staged_file.hpp"

#include <fmt/format.h>

namespace velmor::manager {
namespace {

constexpr unsigned private_file_mode = 0600;

// The list read from `path`; a file that is there but does not read is kept aside.
std::vector<Item> read_list_or_set_aside(const std::filesystem::path& path) {
    if (!platform::entry_exists(path)) {
        return {};
    }
    auto text = platform::read_whole_file(path);
    if (text) {
        if (auto items = visit_item_list(*text)) {
            return std::move(*items);
        }
    }
    auto aside = path;
    aside += fmt::format(".bad-{}", unix_seconds_now());
    (void)platform::replace_file(path, aside);
    return {};
}

void normalise_loaded(std::vector<Item>& items) {
    for (auto& item : items) {
        item.speed = 0.0;
        item.active = 0;
        if (item.status == Status::downloading) {
            item.status = Status::paused;
        }
    }
}

// Tells the page of every failed save (the file and the cause; it warns once) and of the
// first save that works after one failed. Installs run one at a time, so it hears in order.
GroupCommit::Outcome reported(ShellHandle& shell, const std::filesystem::path& path,
                              GroupCommit::Outcome outcome) {
    const bool failing = !outcome;
    if (shell.downloads().list_save_failing.exchange(failing) || failing) {
        const auto warning = failing ? JsonValue{{"file", engine::utf8::lossy(path.string())},
                                                 {"error", outcome.error()}}
                                     : JsonValue(nullptr);
        shell.emit("save-error", warning.dump(-1, ' ', false, JsonValue::error_handler_t::replace));
    }
    return outcome;
}

// The list as it is now, written aside; what it gives puts it in place as downloads.json.
GroupCommit::Install stage_current_list(ShellHandle& shell) {
    Downloads& downloads = shell.downloads();
    const std::filesystem::path path = *downloads.data_file.lock();
    if (path.empty()) {
        return {};
    }
    // Built from the list in place, under its lock: a save copies only the items that
    // changed since the last one, not the whole list.
    auto text = [&downloads] {
        auto list_text = downloads.list_text.lock();
        return list_text->build(*downloads.items.lock());
    }();
    if (!text) {
        return [&shell, path, error = std::move(text.error())] {
            return reported(shell, path, std::unexpected(error));
        };
    }
    if (path.has_parent_path()) {
        (void)platform::create_private_folder(path.parent_path());
    }
    return [&shell, path, staged = platform::StagedFile::stage(path, *text, private_file_mode)] {
        GroupCommit::Outcome installed;
        if (auto done = staged.install(); !done) {
            installed = std::unexpected(done.error().text());
        }
        return reported(shell, path, std::move(installed));
    };
}

} // namespace

std::expected<std::string, std::string> serialize_item_list(const std::vector<Item>& items) {
    auto array = OrderedJson::array();
    for (const auto& item : items) {
        array.push_back(item_to_json(item));
    }
    return pretty_text(array);
}

Read<std::vector<Item>> visit_item_list(std::string_view text) {
    auto value = parse_strict(text, item_keys_at({"[]"}));
    if (!value) {
        return std::unexpected(value.error());
    }
    if (!value->is_array()) {
        return std::unexpected(invalid_type(*value, "a sequence"));
    }
    std::vector<Item> items;
    for (const auto& element : *value) {
        auto item = visit_item_map(element);
        if (!item) {
            return std::unexpected(item.error());
        }
        items.push_back(std::move(*item));
    }
    return items;
}

std::expected<void, ListSaveError> save_downloads(ShellHandle& shell) {
    Downloads& downloads = shell.downloads();
    auto kept = downloads.list_saves.commit([&shell] { return stage_current_list(shell); });
    if (!kept) {
        return std::unexpected(ListSaveError{*downloads.data_file.lock(), std::move(kept.error())});
    }
    return {};
}

void load_download_list(Downloads& downloads, const std::filesystem::path& data_folder) {
    const auto path = data_folder / list_file_name;
    auto items = read_list_or_set_aside(path);
    normalise_loaded(items);
    *downloads.items.lock() = std::move(items);
    *downloads.data_file.lock() = path;
}

} // namespace velmor::manager
