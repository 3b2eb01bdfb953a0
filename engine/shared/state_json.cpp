/*
 * Converts a saved state to JSON text and back. Writing builds an ordered object, so the members
 * keep the order in which they are added. Reading first parses strictly with is_state_key as the
 * filter for counted keys, then builds the state from the bottom up, where one missing or mistyped
 * part makes the whole result empty. Whether the segments fit together is not decided here.
 */
#include "engine/shared/state_json.hpp"

#include "json/strict_json.hpp"
#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace velmor::engine {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

constexpr std::array state_keys{"url", "total", "etag", "last_modified", "segments"};
constexpr std::array segment_keys{"start", "pos", "end"};

template <std::size_t N>
bool is_one_of(const std::array<const char*, N>& keys, std::string_view key) {
    // `key` is a string_view, so this compares text, not pointers.
    return std::ranges::any_of(keys, [&](const char* known) { return key == known; });
}

// The state's own keys, and those of each segment in its list.
bool is_state_key(const strict_json::Path& path, std::string_view key) {
    if (path.empty()) {
        return is_one_of(state_keys, key);
    }
    // Keys count at the root and directly inside an element of "segments"; "url" inside a segment
    // does not.
    return path == strict_json::Path{"segments", "[]"} && is_one_of(segment_keys, key);
}

std::optional<std::uint64_t> unsigned_member(const json& object, const char* key) {
    const auto found = object.find(key);
    // Negative numbers, fractions and text are refused here, since get() would convert some of
    // them silently.
    if (found == object.end() || !found->is_number_unsigned()) {
        return std::nullopt;
    }
    return found->get<std::uint64_t>();
}

// Missing and null both mean absent; `ok` turns false for any other non-text value.
std::optional<std::string> optional_text_member(const json& object, const char* key, bool& ok) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<Segment> segment_from(const json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto start = unsigned_member(value, "start");
    const auto pos = unsigned_member(value, "pos");
    const auto end = unsigned_member(value, "end");
    if (!start || !pos || !end) {
        return std::nullopt;
    }
    // The values are given by position and must follow the field order of Segment. No connection
    // works on a loaded piece, so it starts inactive.
    return Segment{*start, *pos, *end, false};
}

std::optional<std::vector<Segment>> segments_from(const json& object) {
    const auto found = object.find("segments");
    if (found == object.end() || !found->is_array()) {
        return std::nullopt;
    }
    std::vector<Segment> segments;
    for (const json& value : *found) {
        auto segment = segment_from(value);
        if (!segment) {
            // Skipping one bad entry would leave a hole in the file's coverage, so the whole list
            // is refused.
            return std::nullopt;
        }
        segments.push_back(*segment);
    }
    return segments;
}

std::optional<SavedState> state_from(const json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto url = object.find("url");
    const auto total = unsigned_member(object, "total");
    auto segments = segments_from(object);
    // The end check must come before the iterator is read.
    if (url == object.end() || !url->is_string() || !total || !segments) {
        return std::nullopt;
    }
    // Shared by both validators: a number as "etag" or "last_modified" rejects the state, though
    // leaving either out is fine.
    bool ok = true;
    SavedState state{url->get<std::string>(), *total, optional_text_member(object, "etag", ok),
                     optional_text_member(object, "last_modified", ok), std::move(*segments)};
    if (!ok) {
        return std::nullopt;
    }
    return state;
}

} // namespace

std::string state_to_json(const SavedState& state) {
    // Made an array explicitly, so that a state without segments writes [] and not null, which
    // segments_from would refuse.
    ordered_json segments = ordered_json::array();
    for (const Segment& segment : state.segments) {
        segments.push_back({{"start", segment.start}, {"pos", segment.pos}, {"end", segment.end}});
    }
    ordered_json object;
    object["url"] = state.url;
    object["total"] = state.total;
    object["etag"] = optional_text(state.etag);
    object["last_modified"] = optional_text(state.last_modified);
    object["segments"] = std::move(segments);
    // Invalid UTF-8 in a text is replaced by U+FFFD; the default handler would throw. Such a text
    // reads back changed.
    return object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<SavedState> state_from_json(std::string_view text) {
    const auto parsed = strict_json::read(text, {.counted = is_state_key});
    if (!parsed) {
        return std::nullopt;
    }
    return state_from(*parsed);
}

} // namespace velmor::engine
