/*
 * Applies changes to the stored preferences. The setters that save follow one pattern: check or
 * clamp the input, take the current record with prefs, change the fields concerned, and hand the
 * whole record to save_prefs. Input that fails a check returns before the save, so a refused
 * command leaves the stored record as it was. Cancelling the after-action is different, since it
 * only sets a flag in the running schedule state and saves nothing.
 */
#include "app/native/manager/settings_commands.hpp"

#include "app/native/manager/clock_time.hpp"
#include "app/native/manager/downloads.hpp"
#include "app/native/manager/prefs_store.hpp"
#include "app/native/manager/queue.hpp"
#include "app/native/manager/shell_handle.hpp"
#include "engine/shared/utf8.hpp"
#include "platform/file.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace velmor::manager {
namespace {

constexpr std::string_view time_message = "الوقت يجب أن يكون بصيغة ساعة:دقيقة، مثل 02:00";
constexpr std::string_view after_message = "خيار ما بعد الانتهاء غير معروف";
constexpr std::array<std::string_view, 3> after_actions{"none", "sleep", "shutdown"};
constexpr std::array<std::string_view, 3> themes{"dark", "light", "system"};

// The time in its two-digit form, since the schedule compares times as text.
std::optional<std::string> two_digit_time(std::string_view text) {
    const auto time = parse_clock_time(text);
    if (!time) {
        return std::nullopt;
    }
    return format_clock_time(*time);
}

// An optional separates "not given" from an explicit false, which must still overwrite a true
// preference.
void take_if_given(bool& preference, const std::optional<bool>& given) {
    if (given) {
        preference = *given;
    }
}

} // namespace

void set_limits(ShellHandle& app, std::uint64_t max_active, std::uint64_t speed_limit) {
    Prefs record = prefs(app);
    // Out-of-range counts are pulled to the nearest bound, not refused: 0 becomes 1 and 40 becomes
    // 16.
    record.max_active = std::clamp<std::uint64_t>(max_active, 1, max_active_limit);
    record.speed_limit = speed_limit;
    app.downloads().limiter->set_rate(speed_limit);
    save_prefs(app, std::move(record));
    pump_queue(app);
}

std::expected<void, std::string> set_defaults(ShellHandle& app, const std::string& dir,
                                              std::uint64_t connections) {
    // The trimmed text is both the path tested and the path saved, so spaces around a pasted
    // folder name do not reach the record.
    const std::string folder(engine::utf8::trim_whitespace(dir));
    if (!platform::is_directory(folder)) {
        return std::unexpected(fmt::format("المجلد غير موجود: {}", folder));
    }
    Prefs record = prefs(app);
    record.dir = folder;
    // A count of 0 becomes 1 and 100 becomes 32.
    record.connections = std::clamp<std::uint64_t>(connections, 1, connections_limit);
    save_prefs(app, std::move(record));
    return {};
}

std::expected<void, std::string> set_schedule(ShellHandle& app, Schedule schedule) {
    const auto start = two_digit_time(schedule.start);
    if (!start) {
        return std::unexpected(std::string(time_message));
    }
    std::optional<std::string> stop;
    // No stop time is valid and stays absent; one that is given must parse just as the start must.
    if (schedule.stop) {
        stop = two_digit_time(*schedule.stop);
        if (!stop) {
            return std::unexpected(std::string(time_message));
        }
    }
    if (std::ranges::find(after_actions, schedule.after) == after_actions.end()) {
        return std::unexpected(std::string(after_message));
    }
    // The normalised texts replace the given ones because text order matches time order only with
    // two-digit hours: "9:00" sorts after "10:00", but "09:00" sorts before it.
    schedule.start = *start;
    schedule.stop = stop;
    Prefs record = prefs(app);
    record.schedule = std::move(schedule);
    save_prefs(app, std::move(record));
    return {};
}

void set_view_prefs(ShellHandle& app, const ViewPrefs& view) {
    Prefs record = prefs(app);
    take_if_given(record.show_tobri, view.show_tobri);
    take_if_given(record.welcomed, view.welcomed);
    take_if_given(record.notify, view.notify);
    take_if_given(record.close_to_tray, view.close_to_tray);
    // An unknown theme is passed over without an error, and the other given values are still
    // saved.
    if (view.theme && std::ranges::find(themes, *view.theme) != themes.end()) {
        record.theme = *view.theme;
    }
    take_if_given(record.sound, view.sound);
    take_if_given(record.clip_watch, view.clip_watch);
    save_prefs(app, std::move(record));
}

void cancel_after(Downloads& downloads) {
    // The lock is a temporary that lasts until the end of this statement, so the flag is set while
    // it is held.
    downloads.schedule_runtime.lock()->cancel_after = true;
}

std::string app_version() {
    return VELMOR_VERSION;
}

} // namespace velmor::manager
