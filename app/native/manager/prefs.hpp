#pragma once

#include "app/native/manager/json_fields.hpp"
#include "app/native/manager/schedule.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmor::manager {

// The user's preferences; the field order is the order of their JSON members.
struct Prefs {
    std::filesystem::path dir;
    std::uint64_t connections = 8;
    std::uint64_t max_active = 3;
    std::uint64_t speed_limit = 0;
    Schedule schedule = schedule_default();
    bool show_tobri = true;
    bool welcomed = false;
    bool notify = true;
    bool close_to_tray = true;
    bool tray_hint_shown = false;
    std::string theme = "system";
    bool sound = true;
    bool clip_watch = true;

    bool operator==(const Prefs&) const = default;
};

OrderedJson prefs_to_json(const Prefs& prefs);
// The compact text of the `prefs` command's reply.
std::expected<std::string, std::string> prefs_reply_json(const Prefs& prefs);

// Reads preferences from a JSON object; `dir` and `connections` are required, every other
// key takes its default when absent.
Read<Prefs> visit_prefs(const JsonValue& value);

// Whether `key` is one of the preferences' own keys, or, inside `schedule`, one of the
// schedule's.
bool is_prefs_key(const strict_json::Path& path, std::string_view key);

} // namespace velmor::manager
