/*
 * Polls the clipboard on a background thread and sends the page a `clip` event when a newly copied
 * text looks like a file link. Each look goes from the cheap change count to the text itself and
 * then to the link check, ending at the first step that finds nothing new.
 */
#include "app/native/services/clipboard/clipboard_watch.hpp"

#include "app/native/manager/prefs_store.hpp"
#include "app/native/services/clipboard/file_link.hpp"
#include "app/native/services/common/page_events.hpp"
#include "app/native/services/common/stoppable_wait.hpp"
#include "app/native/services/common/white_space.hpp"
#include "platform/desktop/clipboard_owner.hpp"

namespace velmor::services {

void ClipboardWatch::pass(manager::ShellHandle& app) {
    if (!manager::prefs(app).clip_watch) {
        return;
    }
    const std::uint64_t changes = source_.owner_changes();
    if (seen_changes_ == changes) {
        return;
    }
    // Stored before the read, so a read that gives no text is not tried again until the owner
    // changes once more.
    seen_changes_ = changes;
    std::optional<std::string> text = source_.read();
    if (!text || text == last_) {
        return;
    }
    last_ = std::move(text);
    if (std::exchange(first_, false)) {
        return;
    }
    if (looks_like_file_link(*last_)) {
        emit_text(app, "clip", trim_white_space(*last_));
    }
}

void clipboard_watch_thread(manager::ShellHandle& app, std::stop_token stop, ClipboardSource source,
                            std::chrono::milliseconds period) {
    ClipboardWatch watch(std::move(source));
    while (wait_unless_stopped(stop, period)) {
        watch.pass(app);
    }
}

std::jthread start_clipboard_watch(manager::ShellHandle& app) {
    return std::jthread([&app](std::stop_token stop) {
        const auto owner = platform::desktop::ClipboardOwner::open();
        if (!owner) {
            return;
        }
        // Both functions borrow `owner` by reference; that holds because the watch loop runs
        // inside this frame and returns before `owner` is destroyed.
        ClipboardSource source{
            [&owner] { return owner->changes(); },
            [&owner, stop] { return owner->read_text(clipboard_text_limit, stop); }};
        clipboard_watch_thread(app, stop, std::move(source));
    });
}

} // namespace velmor::services
