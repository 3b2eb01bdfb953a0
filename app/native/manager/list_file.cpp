#include "app/native/manager/list_file.hpp"

#include "app/native/manager/unix_time.hpp"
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

// The list as it is now, written aside; what it gives puts it in place as downloads.json.
GroupCommit::Install stage_current_list(Downloads& downloads) {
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
        return {};
    }
    if (path.has_parent_path()) {
        (void)platform::create_private_folder(path.parent_path());
    }
    return [staged = platform::StagedFile::stage(path, *text, private_file_mode)] {
        (void)staged.install();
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

void save_downloads(Downloads& downloads) {
    downloads.list_saves.commit([&downloads] { return stage_current_list(downloads); });
}

void load_download_list(Downloads& downloads, const std::filesystem::path& data_folder) {
    const auto path = data_folder / list_file_name;
    auto items = read_list_or_set_aside(path);
    normalise_loaded(items);
    *downloads.items.lock() = std::move(items);
    *downloads.data_file.lock() = path;
}

} // namespace velmor::manager
