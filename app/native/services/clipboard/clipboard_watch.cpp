#include "app/native/services/clipboard/clipboard_watch.hpp"

#include "app/native/manager/prefs_store.hpp"
#include "app/native/services/clipboard/file_link.hpp"
#include "app/native/services/common/page_events.hpp"
#include "app/native/services/common/stoppable_wait.hpp"
#include "app/native/services/common/white_space.hpp"
#include "platform/desktop/clipboard_text.hpp"

namespace velmor::services {

void ClipboardWatch::pass(manager::ShellHandle& app) {
    if (!manager::prefs(app).clip_watch) {
        return;
    }
    std::optional<std::string> text = read_();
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

void clipboard_watch_thread(manager::ShellHandle& app, std::stop_token stop, ClipboardReader read,
                            std::chrono::milliseconds period) {
    ClipboardWatch watch(std::move(read));
    while (wait_unless_stopped(stop, period)) {
        watch.pass(app);
    }
}

std::jthread start_clipboard_watch(manager::ShellHandle& app) {
    return std::jthread([&app](std::stop_token stop) {
        clipboard_watch_thread(app, stop, [stop] { return platform::read_clipboard_text(stop); });
    });
}

} // namespace velmor::services
