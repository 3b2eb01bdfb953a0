/*
 * Decides from the preferences what closing the window means, and stores them again after the
 * first background notice.
 */
#include "app/native/shell/window_close.hpp"

#include "app/native/manager/prefs_store.hpp"

namespace velmor::shell {

void on_main_window_close(DesktopShell& app) {
    // `auto` makes this a copy of its own, to be changed and moved below.
    auto record = manager::prefs(app);
    if (!record.close_to_tray) {
        app.start_exit_path();
        return;
    }
    app.hide_main_window();
    if (record.tray_hint_shown) {
        return;
    }
    app.show_notification(background_notice_title, background_notice_body);
    record.tray_hint_shown = true;
    manager::save_prefs(app, std::move(record));
}

} // namespace velmor::shell
