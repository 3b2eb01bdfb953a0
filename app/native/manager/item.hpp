#pragma once

#include "app/native/manager/json_fields.hpp"
#include "app/native/manager/status.hpp"
#include "engine/shared/records.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace velmor::manager {

using Segments = std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>;

// The value of `kind` when the key is absent.
std::string default_kind();

// One download of the list; the field order is the order of its JSON members.
struct Item {
    std::uint64_t id = 0;
    std::string url;
    std::filesystem::path dir;
    std::optional<std::filesystem::path> output;
    Status status = Status::queued;
    std::optional<std::uint64_t> total;
    std::uint64_t done = 0;
    std::uint64_t connections = 0;
    std::optional<std::string> error;
    std::uint64_t added_at = 0;
    std::optional<std::uint64_t> finished_at;
    bool ranges = false;
    engine::HeaderList headers;
    std::string source;
    std::string kind = default_kind();
    std::optional<std::string> title;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> pieces;
    double speed = 0.0;
    std::uint64_t active = 0;
    Segments segments;

    bool operator==(const Item&) const = default;
};

Item clone_item(const Item& item);

OrderedJson item_to_json(const Item& item);
// Compact JSON: the `item` event's payload and each element of the `list` reply.
std::expected<std::string, std::string> serialize_item(const Item& item);

// Reads one item from a JSON object: exact keys, unknown ones skipped, required keys
// id, url, dir, status, done, connections and added_at, nothing clamped.
Read<Item> visit_item_map(const JsonValue& value);

// The record's 20 keys as the strict reader's filter, for items that sit at `path` of a
// document.
strict_json::KeyFilter item_keys_at(strict_json::Path path);

} // namespace velmor::manager
