/*
 * Finds repeated keys during a parse by keeping one frame for each open object or array. A key
 * event is stored in its frame before the value arrives, so a nested container knows which key it
 * belongs to. The path holds one step fewer than the frames, because the root has no step.
 */
#include "engine/shared/repeated_keys.hpp"

#include <algorithm>

namespace velmor::engine {

bool RepeatedKeyWatch::on_event(nlohmann::json::parse_event_t event, const nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
    case Event::object_start:
    case Event::array_start:
        open(event == Event::object_start);
        break;
    case Event::object_end:
    case Event::array_end:
        close();
        break;
    case Event::key:
        note_key(parsed.get_ref<const std::string&>());
        break;
    case Event::value:
        break;
    }
    return true;
}

void RepeatedKeyWatch::open(bool object) {
    bool watched = true;
    if (!frames_.empty()) {
        const Frame& parent = frames_.back();
        const std::string step = parent.object ? parent.last_key : "[]";
        // The filter must see the parent's path, so this runs before the new step is pushed.
        watched = parent.watched && (!parent.object || is_known(parent.last_key));
        path_.push_back(step);
    }
    frames_.push_back(Frame{.object = object, .watched = watched, .last_key = {}, .keys_seen = {}});
}

void RepeatedKeyWatch::close() {
    frames_.pop_back();
    // Empty when the root itself closes.
    if (!path_.empty()) {
        path_.pop_back();
    }
}

void RepeatedKeyWatch::note_key(const std::string& key) {
    Frame& frame = frames_.back();
    frame.last_key = key;
    // The last key is stored even when it does not count, as open() still needs it for the path.
    if (!frame.watched || repeated_ || !is_known(key)) {
        return;
    }
    if (std::ranges::find(frame.keys_seen, key) != frame.keys_seen.end()) {
        repeated_ = key;
        return;
    }
    frame.keys_seen.push_back(key);
}

} // namespace velmor::engine
