#include "app/native/services/schedule/schedule_runner.hpp"

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/prefs_store.hpp"
#include "app/native/manager/queue.hpp"
#include "app/native/manager/shell_handle.hpp"
#include "app/native/services/common/page_events.hpp"
#include "app/native/services/power/power_action.hpp"
#include "platform/local_time.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace velmor::services {
namespace {

using manager::Item;
using manager::Status;

// A decimal integer with an optional leading sign and nothing else.
std::optional<std::int64_t> parse_signed(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || negative)) {
        text.remove_prefix(1);
    }
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    constexpr std::int64_t int32_span = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    if (error != std::errc{} || end != text.data() + text.size() ||
        magnitude > int32_span - (negative ? 0 : 1)) {
        return std::nullopt;
    }
    return negative ? -magnitude : magnitude;
}

// The time of day of a minute count that may lie outside one day ("25:99").
std::chrono::minutes time_of_day(std::int32_t minute) {
    return std::chrono::minutes{(minute % minutes_per_day + minutes_per_day) % minutes_per_day};
}

// When the start window that the wall clock is in opened, if it is in one. The window
// belongs to the date it opened on, also after midnight. A start minute that the clock
// skips (the spring-forward gap) counts as passed when the clock jumps over it.
std::optional<std::chrono::local_seconds> window_opening(const manager::Schedule& schedule,
                                                         std::chrono::sys_seconds now) {
    using namespace std::chrono;
    const auto start = parse_hhmm(schedule.start);
    if (!start) {
        return std::nullopt;
    }
    const minutes start_of_day = time_of_day(*start);
    const local_seconds wall = platform::local_time_of(now);
    const local_seconds window_back = platform::local_time_of(now - minutes{start_window_minutes});
    const local_days today = floor<days>(wall);
    for (const local_days day : {today - days{1}, today}) {
        const local_seconds opens = day + start_of_day;
        if (window_back < opens && opens <= wall) {
            return opens;
        }
    }
    return std::nullopt;
}

bool selected(const manager::Schedule& schedule, std::chrono::local_days day) {
    return schedule.days[std::chrono::weekday(day).c_encoding()];
}

// Claims the day's automatic start; false when the schedule already started a batch for
// that date, so that a wall clock set back (or a time zone further west) never starts a
// date twice, while the dates it skipped still start.
bool claim_daily_start(manager::Downloads& downloads, std::chrono::local_days day) {
    auto runtime = downloads.schedule_runtime.lock();
    auto& fired = runtime->fired_days;
    if (std::ranges::find(fired, day) != fired.end()) {
        return false;
    }
    fired.push_back(day);
    if (fired.size() > manager::remembered_start_days) {
        fired.pop_front();
    }
    return true;
}

// The first stop time after `since`; none without a readable stop time, or with one at the
// start time, as the batch then ends only when its downloads have ended.
std::optional<std::chrono::local_seconds> stop_time_after(const manager::Schedule& schedule,
                                                          std::chrono::local_seconds since) {
    using namespace std::chrono;
    const auto stop = schedule.stop ? parse_hhmm(*schedule.stop) : std::nullopt;
    if (!stop) {
        return std::nullopt;
    }
    const auto start = parse_hhmm(schedule.start);
    if (start && time_of_day(*start) == time_of_day(*stop)) {
        return std::nullopt;
    }
    const local_seconds stop_on_that_day = floor<days>(since) + time_of_day(*stop);
    return stop_on_that_day > since ? stop_on_that_day : stop_on_that_day + days{1};
}

std::vector<Item> queue_scheduled(manager::Downloads& downloads) {
    std::vector<Item> moved;
    const auto items = downloads.items.lock();
    for (Item& item : *items) {
        if (item.status == Status::scheduled) {
            item.status = Status::queued;
            moved.push_back(manager::clone_item(item));
        }
    }
    return moved;
}

// Running downloads are asked to stop and remembered as stopped by the schedule; queued
// ones go back to scheduled. Gives copies of the items whose status changed.
std::vector<Item> stop_batch_downloads(manager::Downloads& downloads) {
    std::vector<Item> changed;
    auto items = downloads.items.lock();
    auto running = downloads.running.lock();
    for (Item& item : *items) {
        if (auto task = running->find(item.id); task != running->end()) {
            downloads.schedule_stopped.lock()->insert(item.id);
            task->second.set();
        } else if (item.status == Status::queued) {
            item.status = Status::scheduled;
            changed.push_back(manager::clone_item(item));
        }
    }
    return changed;
}

void announce_items(manager::ShellHandle& app, const std::vector<Item>& items) {
    for (const Item& item : items) {
        manager::emit_item(app, item);
    }
}

std::optional<std::chrono::local_seconds> active_batch_since(manager::Downloads& downloads) {
    const auto runtime = downloads.schedule_runtime.lock();
    if (!runtime->batch_active) {
        return std::nullopt;
    }
    return runtime->batch_since;
}

void end_batch_at_stop_time(manager::ShellHandle& app) {
    manager::Downloads& downloads = app.downloads();
    downloads.schedule_runtime.lock()->batch_active = false;
    emit_notice(app, stop_time_notice);
    announce_items(app, stop_batch_downloads(downloads));
    manager::save_downloads(app);
}

// Held together in the program's lock order, so that a download the queue is starting
// right now is seen either as queued or as running.
bool batch_has_work(manager::Downloads& downloads) {
    auto items = downloads.items.lock();
    auto running = downloads.running.lock();
    return !running->empty() || std::ranges::any_of(*items, [](const Item& item) {
        return item.status == Status::queued;
    });
}

void emit_countdown(manager::ShellHandle& app, const std::string& after) {
    nlohmann::ordered_json payload;
    payload["action"] = after;
    payload["seconds"] = countdown_seconds;
    app.emit("countdown", payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

std::optional<std::int32_t> parse_hhmm(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto hours = parse_signed(text.substr(0, colon));
    const auto minutes = parse_signed(text.substr(colon + 1));
    if (!hours || !minutes) {
        return std::nullopt;
    }
    const std::int64_t total = *hours * 60 + *minutes;
    if (total < std::numeric_limits<std::int32_t>::min() ||
        total > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(total);
}

void check_schedule(manager::ShellHandle& app, std::chrono::sys_seconds now,
                    std::chrono::milliseconds power_wait) {
    const manager::Schedule schedule = manager::prefs(app).schedule;
    if (!schedule.enabled) {
        return;
    }
    if (const auto opened = window_opening(schedule, now)) {
        const auto day = std::chrono::floor<std::chrono::days>(*opened);
        if (selected(schedule, day) && claim_daily_start(app.downloads(), day)) {
            start_scheduled_batch(app, *opened, power_wait);
            return;
        }
    }
    const auto since = active_batch_since(app.downloads());
    if (!since) {
        return;
    }
    const auto stop_time = stop_time_after(schedule, *since);
    if (stop_time && platform::local_time_of(now) >= *stop_time) {
        end_batch_at_stop_time(app);
    }
}

void start_scheduled_batch(manager::ShellHandle& app, std::chrono::local_seconds since,
                           std::chrono::milliseconds power_wait) {
    manager::Downloads& downloads = app.downloads();
    const std::vector<Item> moved = queue_scheduled(downloads);
    if (moved.empty()) {
        emit_notice(app, nothing_scheduled_notice);
        return;
    }
    {
        auto runtime = downloads.schedule_runtime.lock();
        runtime->batch_active = true;
        runtime->batch_since = since;
        runtime->cancel_after = false;
    }
    emit_notice(app, fmt::format(fmt::runtime(batch_started_notice), moved.size()));
    announce_items(app, moved);
    manager::save_downloads(app);
    manager::pump_queue(app);
    finish_batch_check(app, power_wait);
}

void finish_batch_check(manager::ShellHandle& app, std::chrono::milliseconds power_wait) {
    manager::Downloads& downloads = app.downloads();
    if (batch_has_work(downloads)) {
        return;
    }
    if (!std::exchange(downloads.schedule_runtime.lock()->batch_active, false)) {
        return;
    }
    const std::string after = manager::prefs(app).schedule.after;
    if (after == "none") {
        emit_notice(app, batch_finished_notice);
        return;
    }
    emit_countdown(app, after);
    app.spawn([&app, after, power_wait] { power_action_after_finish(app, after, power_wait); });
}

} // namespace velmor::services
