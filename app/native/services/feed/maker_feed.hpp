#pragma once

#include "app/native/services/common/service_settings.hpp"

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

namespace velmor::manager {
class ShellHandle;
}

namespace velmor::services {

// The cache of the last good live feed: tobri-feed.json in the local data folder.
std::optional<std::filesystem::path> feed_cache_path(manager::ShellHandle& app);

// An object whose "version" is the integer 1 and whose "items" is an array.
bool feed_is_valid(const nlohmann::json& document);

// A real feed presents a handful of apps; the page makes a card for each item kept.
inline constexpr std::size_t max_feed_items = 50;

// Keeps the first `max_feed_items` entries of a valid document's "items" that are objects,
// the only ones the page can show, and drops the rest.
void keep_shown_items(nlohmann::json& document);

// {"feed", "source"}: the live feed ("live"), else the cached one ("cache"), else the copy
// built into the program ("bundled").
nlohmann::ordered_json maker_feed(manager::ShellHandle& app, const ServiceSettings& settings);

} // namespace velmor::services
