#pragma once

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/item.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace velmor::manager {

inline constexpr std::string_view list_file_name = "downloads.json";

// The list as downloads.json holds it: a pretty JSON array of items.
std::expected<std::string, std::string> serialize_item_list(const std::vector<Item>& items);
// Reads a whole downloads.json text; any fault fails the whole list.
Read<std::vector<Item>> visit_item_list(std::string_view text);

// Writes the current list to downloads.json through downloads.json.tmp and returns once
// the file holds every change made before the call. Saves that meet share one write; a
// list that cannot be written leaves the file alone. Failures are ignored.
void save_downloads(Downloads& downloads);

// Loads downloads.json of `data_folder` into `items` (speed and active 0, downloading read
// as paused) and remembers its path. A file that does not read gives an empty list and is
// first renamed aside with the suffix ".bad-<unix time>".
void load_download_list(Downloads& downloads, const std::filesystem::path& data_folder);

} // namespace velmor::manager
