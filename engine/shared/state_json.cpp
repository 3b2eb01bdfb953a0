#include "engine/shared/state_json.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <set>

namespace velmor::engine {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

// Where a container sits in the state file, for telling known keys apart.
enum class Place { state, segment_list, segment, other };

constexpr std::array state_keys{"url", "total", "etag", "last_modified", "segments"};
constexpr std::array segment_keys{"start", "pos", "end"};

template <std::size_t N>
bool is_one_of(const std::array<const char*, N>& keys, const std::string& key) {
    return std::ranges::any_of(keys, [&](const char* known) { return key == known; });
}

// Notices a known key given twice in one object, which the parser would otherwise
// resolve silently by keeping the last value.
class RepeatedKeyWatch {
  public:
    bool on_event(json::parse_event_t event, const json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start:
            frames_.push_back({place_of_new_container(event), {}, {}});
            break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            frames_.pop_back();
            break;
        case json::parse_event_t::key:
            note_key(parsed.get<std::string>());
            break;
        case json::parse_event_t::value:
            break;
        }
        return true;
    }

    bool repeated() const { return repeated_; }

  private:
    struct Frame {
        Place place;
        std::string last_key;
        std::set<std::string> known_keys_seen;
    };

    Place place_of_new_container(json::parse_event_t event) const {
        const bool object = event == json::parse_event_t::object_start;
        if (frames_.empty()) {
            return object ? Place::state : Place::other;
        }
        const Frame& parent = frames_.back();
        if (!object && parent.place == Place::state && parent.last_key == "segments") {
            return Place::segment_list;
        }
        if (object && parent.place == Place::segment_list) {
            return Place::segment;
        }
        return Place::other;
    }

    void note_key(std::string key) {
        Frame& frame = frames_.back();
        const bool known = (frame.place == Place::state && is_one_of(state_keys, key)) ||
                           (frame.place == Place::segment && is_one_of(segment_keys, key));
        if (known && !frame.known_keys_seen.insert(key).second) {
            repeated_ = true;
        }
        frame.last_key = std::move(key);
    }

    std::vector<Frame> frames_;
    bool repeated_ = false;
};

std::optional<std::uint64_t> unsigned_member(const json& object, const char* key) {
    const auto found = object.find(key);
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
    if (url == object.end() || !url->is_string() || !total || !segments) {
        return std::nullopt;
    }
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
    return object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<SavedState> state_from_json(std::string_view text) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.starts_with(byte_order_mark)) {
        return std::nullopt;
    }
    RepeatedKeyWatch watch;
    const json parsed = json::parse(
        text,
        [&watch](int, json::parse_event_t event, json& value) {
            return watch.on_event(event, value);
        },
        false);
    if (parsed.is_discarded() || watch.repeated()) {
        return std::nullopt;
    }
    return state_from(parsed);
}

} // namespace velmor::engine
