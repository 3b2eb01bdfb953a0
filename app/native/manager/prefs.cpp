/*
 * Maps the preferences to and from JSON. One table ties each key to a reader that fills the
 * matching member; visit_prefs reads through it and is_prefs_key looks keys up in it, so both
 * follow a change there. Writing does not use the table: prefs_to_json names each member itself
 * and has to be extended along with it.
 */
#include "app/native/manager/prefs.hpp"

#include <array>
#include <string_view>

namespace velmor::manager {
namespace {

Read<void> read_flag(bool& target, const JsonValue& value) {
    return assign(target, read_bool(value));
}

const std::array<FieldReader<Prefs>, 13>& prefs_fields() {
    // The count must match the entries, here and in the return type. If it were larger, the spare
    // entries would have an empty key and a null reader, which a member named "" would then call.
    static const std::array<FieldReader<Prefs>, 13> fields = {{
        {"dir", true, [](Prefs& p, const JsonValue& v) { return assign(p.dir, read_path(v)); }},
        {"connections", true,
         [](Prefs& p, const JsonValue& v) { return assign(p.connections, read_u64(v)); }},
        {"max_active", false,
         [](Prefs& p, const JsonValue& v) { return assign(p.max_active, read_u64(v)); }},
        {"speed_limit", false,
         [](Prefs& p, const JsonValue& v) { return assign(p.speed_limit, read_u64(v)); }},
        {"schedule", false,
         [](Prefs& p, const JsonValue& v) { return assign(p.schedule, visit_schedule_map(v)); }},
        {"show_tobri", false,
         [](Prefs& p, const JsonValue& v) { return read_flag(p.show_tobri, v); }},
        {"welcomed", false, [](Prefs& p, const JsonValue& v) { return read_flag(p.welcomed, v); }},
        {"notify", false, [](Prefs& p, const JsonValue& v) { return read_flag(p.notify, v); }},
        {"close_to_tray", false,
         [](Prefs& p, const JsonValue& v) { return read_flag(p.close_to_tray, v); }},
        {"tray_hint_shown", false,
         [](Prefs& p, const JsonValue& v) { return read_flag(p.tray_hint_shown, v); }},
        {"theme", false,
         [](Prefs& p, const JsonValue& v) { return assign(p.theme, read_string(v)); }},
        {"sound", false, [](Prefs& p, const JsonValue& v) { return read_flag(p.sound, v); }},
        {"clip_watch", false,
         [](Prefs& p, const JsonValue& v) { return read_flag(p.clip_watch, v); }},
    }};
    return fields;
}

} // namespace

bool is_prefs_key(const strict_json::Path& path, std::string_view key) {
    // An empty path means the outermost object. Deeper down only the schedule has keys of its own,
    // so "theme" inside it is not counted as a preferences key.
    if (path.empty()) {
        return names_field(prefs_fields(), key);
    }
    return path == strict_json::Path{"schedule"} && is_schedule_key(key);
}

OrderedJson prefs_to_json(const Prefs& prefs) {
    // Ordered JSON keeps the order of insertion, so the order of these assignments is the order of
    // members in the written text.
    OrderedJson json = OrderedJson::object();
    json["dir"] = prefs.dir.string();
    json["connections"] = prefs.connections;
    json["max_active"] = prefs.max_active;
    json["speed_limit"] = prefs.speed_limit;
    json["schedule"] = schedule_to_json(prefs.schedule);
    json["show_tobri"] = prefs.show_tobri;
    json["welcomed"] = prefs.welcomed;
    json["notify"] = prefs.notify;
    json["close_to_tray"] = prefs.close_to_tray;
    json["tray_hint_shown"] = prefs.tray_hint_shown;
    json["theme"] = prefs.theme;
    json["sound"] = prefs.sound;
    json["clip_watch"] = prefs.clip_watch;
    return json;
}

std::expected<std::string, std::string> prefs_reply_json(const Prefs& prefs) {
    return compact_text(prefs_to_json(prefs));
}

Read<Prefs> visit_prefs(const JsonValue& value) {
    if (!value.is_object()) {
        return std::unexpected(invalid_type(value, "struct Prefs"));
    }
    Prefs prefs;
    // A key that is present must have the right type even when it is optional: "notify": 1 or
    // "max_active": null fails the whole record instead of taking the default. {"dir": "/d"} fails
    // with "missing field `connections`".
    if (auto read = read_fields(value, prefs_fields(), prefs); !read) {
        return std::unexpected(read.error());
    }
    return prefs;
}

} // namespace velmor::manager
