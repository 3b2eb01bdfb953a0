#pragma once

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/item.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace velmor::manager {

class ShellHandle;

inline constexpr std::string_view list_file_name = "downloads.json";

// The list as downloads.json holds it: a pretty JSON array of items.
std::expected<std::string, std::string> serialize_item_list(const std::vector<Item>& items);
// Reads a whole downloads.json text; any fault fails the whole list.
Read<std::vector<Item>> visit_item_list(std::string_view text);

// Why downloads.json could not be saved: its path and the system's (or the JSON writer's)
// text.
struct ListSaveError {
    std::filesystem::path file;
    std::string cause;
};

// Writes the current list to downloads.json through downloads.json.tmp and returns once
// the file holds every change made before the call, or fails when it does not. Saves that
// meet share one write; a list that cannot be written leaves the file alone. The page hears
// of each failure (`save-error` with the file and the cause) and of the first save that
// works after one (`save-error` with null).
std::expected<void, ListSaveError> save_downloads(ShellHandle& shell);

// Loads downloads.json of `data_folder` into `items` (speed and active 0, downloading read
// as paused) and remembers its path. A file that does not read gives an empty list and is
// first renamed aside with the suffix ".bad-<unix time>".
void load_download_list(Downloads& downloads, const std::filesystem::path& data_folder);

} // namespace velmor::manager
