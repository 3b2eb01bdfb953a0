/*
 * Maps each command name to a function that decodes its arguments, runs the command and shapes the
 * reply. A caller gets an entry from find_command and calls its run pointer with a CommandCall.
 * Functions with parameters go through with_args, apart from set_schedule, whose argument has its
 * own decoder. Small helpers turn a result into a reply value or an error text, and the desktop
 * commands hand the call to call.services and return its reply as it is.
 */
#include "app/native/manager/command_table.hpp"

#include "app/native/manager/download_commands.hpp"
#include "app/native/manager/file_commands.hpp"
#include "app/native/manager/prefs_store.hpp"
#include "app/native/manager/queue_commands.hpp"
#include "app/native/manager/schedule.hpp"
#include "app/native/manager/settings_commands.hpp"
#include "app/native/manager/shell_handle.hpp"

#include <algorithm>
#include <array>
#include <tuple>

namespace velmor::manager {
namespace {

// Decodes `params` in order and hands their values to `body`.
template <typename Body, typename... Params>
ReplyValue with_args(const CommandCall& call, Body body, Params... params) {
    // Decoding finishes before the body starts, so a bad argument leaves the application
    // untouched. Only the first failure in parameter order is reported: set_limits without either
    // key names maxActive.
    auto values = decode(call.args, params...);
    if (!values) {
        return std::unexpected(std::move(values.error()));
    }
    // The decoded values reach the body by position, so the order and types of its parameters must
    // match the parameter list of the command.
    return std::apply(body, std::move(*values));
}

// A successful answer that carries JSON null, for commands that have nothing to report. It
// resolves the call and is not an error.
ReplyValue null_reply() {
    return OrderedJson(nullptr);
}

ReplyValue null_or_error(const std::expected<void, std::string>& result) {
    if (!result) {
        return std::unexpected(result.error());
    }
    return null_reply();
}

ReplyValue id_or_error(const std::expected<std::uint64_t, std::string>& result) {
    if (!result) {
        return std::unexpected(result.error());
    }
    return OrderedJson(*result);
}

// A reply that the shell could not write (a path that is not UTF-8) is refused here.
ReplyValue writable(OrderedJson value) {
    // The text is made only to learn whether the value can be written, then dropped, and the value
    // itself is returned. Without this trial the failure would show up only after the command had
    // already answered with success.
    if (auto text = compact_text(value); !text) {
        return std::unexpected(std::move(text.error()));
    }
    return value;
}

ReplyValue run_list(const CommandCall& call) {
    auto array = OrderedJson::array();
    // The loop runs over a copy of the list, so the list is not locked while the JSON is built.
    for (const Item& item : list(call.app.downloads())) {
        array.push_back(item_to_json(item));
    }
    return writable(std::move(array));
}

ReplyValue run_add(const CommandCall& call) {
    return with_args(
        call,
        [&](std::string url, std::string dir, std::uint64_t connections, std::string when) {
            // The connection count needs no range check here because add clamps it. The value of
            // "when" is not refused either: text other than "schedule" queues the download.
            return id_or_error(add(call.app, url, dir, connections, when));
        },
        Text{"url"}, Text{"dir"}, Count{"connections"}, Text{"when"});
}

ReplyValue run_set_limits(const CommandCall& call) {
    return with_args(
        call,
        [&](std::uint64_t max_active, std::uint64_t speed_limit) {
            set_limits(call.app, max_active, speed_limit);
            return null_reply();
        },
        Count{"maxActive"}, Count{"speedLimit"});
}

ReplyValue run_set_schedule(const CommandCall& call) {
    // The decoder gets the whole argument object and reports a bare reason, which invalid then
    // wraps so that the rejection reads like that of the other commands.
    auto schedule = decode_schedule_arg(call.args.json());
    if (!schedule) {
        return std::unexpected(call.args.invalid("schedule", schedule.error()));
    }
    return null_or_error(set_schedule(call.app, std::move(*schedule)));
}

ReplyValue run_set_view_prefs(const CommandCall& call) {
    return with_args(
        call,
        [&](auto... values) {
            // The values fill ViewPrefs by position, in the order of the parameter list below.
            // Swapping two flags there would still compile and store each under the other's
            // setting. A key that is absent or null arrives as an empty optional.
            set_view_prefs(call.app, ViewPrefs{std::move(values)...});
            return null_reply();
        },
        OptionalFlag{"showTobri"}, OptionalFlag{"welcomed"}, OptionalFlag{"notify"},
        OptionalFlag{"closeToTray"}, OptionalText{"theme"}, OptionalFlag{"sound"},
        OptionalFlag{"clipWatch"});
}

ReplyValue run_set_defaults(const CommandCall& call) {
    return with_args(
        call,
        [&](std::string dir, std::uint64_t connections) {
            // Unlike set_limits, this can be refused after decoding, so its result is passed on
            // instead of a fixed null.
            return null_or_error(set_defaults(call.app, dir, connections));
        },
        Text{"dir"}, Count{"connections"});
}

ReplyValue run_pause_all(const CommandCall& call) {
    pause_all(call.app);
    return null_reply();
}

ReplyValue run_resume_all(const CommandCall& call) {
    resume_all(call.app);
    return null_reply();
}

ReplyValue run_redownload(const CommandCall& call) {
    // The reply is the id of the new download, not the one that was passed in.
    return with_args(
        call, [&](std::uint64_t id) { return id_or_error(redownload(call.app, id)); }, Count{"id"});
}

ReplyValue run_app_version(const CommandCall&) {
    return OrderedJson(app_version());
}

ReplyValue run_run_schedule_now(const CommandCall& call) {
    return call.services.run_schedule_now(call.app);
}

ReplyValue run_prefs(const CommandCall& call) {
    // Goes through writable like the list, so preferences that cannot be written as text come back
    // as an error.
    return writable(prefs_to_json(prefs(call.app)));
}

ReplyValue run_cancel_after(const CommandCall& call) {
    cancel_after(call.app.downloads());
    return null_reply();
}

ReplyValue run_start_now(const CommandCall& call) {
    return with_args(
        call,
        [&](std::uint64_t id) {
            start_now(call.app, id);
            return null_reply();
        },
        Count{"id"});
}

ReplyValue run_pause(const CommandCall& call) {
    return with_args(
        call,
        [&](std::uint64_t id) {
            pause(call.app, id);
            return null_reply();
        },
        Count{"id"});
}

ReplyValue run_resume(const CommandCall& call) {
    return with_args(
        call, [&](std::uint64_t id) { return null_or_error(resume(call.app, id)); }, Count{"id"});
}

ReplyValue run_remove(const CommandCall& call) {
    return with_args(
        call,
        [&](std::uint64_t id, bool delete_file) {
            // Both keys are required, so a call without deleteFile is refused before anything is
            // removed.
            remove(call.app, id, delete_file);
            return null_reply();
        },
        Count{"id"}, Flag{"deleteFile"});
}

ReplyValue run_show_in_folder(const CommandCall& call) {
    return with_args(
        call,
        [&](std::uint64_t id) { return null_or_error(show_in_folder(call.app.downloads(), id)); },
        Count{"id"});
}

ReplyValue run_open_file(const CommandCall& call) {
    return with_args(
        call, [&](std::uint64_t id) { return null_or_error(open_file(call.app.downloads(), id)); },
        Count{"id"});
}

ReplyValue run_video_status(const CommandCall& call) {
    return call.services.video_status(call.app);
}

ReplyValue run_open_link(const CommandCall& call) {
    return with_args(
        call, [&](std::string url) { return call.services.open_link(url); }, Text{"url"});
}

ReplyValue run_check_update(const CommandCall& call) {
    return call.services.check_update(call.app);
}

ReplyValue run_enable_video(const CommandCall& call) {
    return call.services.enable_video(call.app);
}

ReplyValue run_tobri_feed(const CommandCall& call) {
    return call.services.tobri_feed(call.app);
}

ReplyValue run_install_update(const CommandCall& call) {
    return call.services.install_update(call.app);
}

// Names for the runs_as_task field. An in_call command is answered before the dispatcher returns,
// and an as_task command is answered later from a spawned task.
constexpr bool in_call = false;
constexpr bool as_task = true;

// The size must equal the number of entries. One entry too many fails to compile, but one too few
// leaves a zeroed Command with an empty name and a null run pointer, which a lookup of an empty
// name would find.
constexpr std::array<Command, 25> commands{{
    {"list", run_list, in_call},
    {"add", run_add, in_call},
    {"set_limits", run_set_limits, in_call},
    {"set_schedule", run_set_schedule, in_call},
    {"set_view_prefs", run_set_view_prefs, in_call},
    {"set_defaults", run_set_defaults, in_call},
    {"pause_all", run_pause_all, in_call},
    {"resume_all", run_resume_all, in_call},
    {"redownload", run_redownload, in_call},
    {"app_version", run_app_version, in_call},
    {"run_schedule_now", run_run_schedule_now, in_call},
    {"prefs", run_prefs, in_call},
    {"cancel_after", run_cancel_after, in_call},
    {"start_now", run_start_now, in_call},
    {"pause", run_pause, in_call},
    {"resume", run_resume, in_call},
    {"remove", run_remove, in_call},
    {"show_in_folder", run_show_in_folder, in_call},
    {"open_file", run_open_file, in_call},
    {"video_status", run_video_status, in_call},
    {"open_link", run_open_link, in_call},
    {"check_update", run_check_update, as_task},
    {"enable_video", run_enable_video, as_task},
    {"tobri_feed", run_tobri_feed, as_task},
    {"install_update", run_install_update, as_task},
}};

} // namespace

const Command* find_command(std::string_view name) {
    // The pointer refers to the static table, so it stays valid for the whole run and a spawned
    // task may keep it.
    const auto found = std::ranges::find(commands, name, &Command::name);
    return found == commands.end() ? nullptr : &*found;
}

} // namespace velmor::manager
