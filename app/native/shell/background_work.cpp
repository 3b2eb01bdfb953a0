/*
 * Starts the background services and hands the worker that each start returns straight to
 * `adopt_worker`, so no thread is kept here.
 */
#include "app/native/shell/background_work.hpp"

#include "app/native/services/clipboard/clipboard_watch.hpp"
#include "app/native/services/power/keep_awake.hpp"
#include "app/native/services/schedule/schedule_tick.hpp"
#include "app/native/services/update/update_command.hpp"
#include "app/native/services/video/video_installer.hpp"

namespace velmor::shell {

void start_background_work(DesktopShell& app) {
    // Both cleanups are called before the first worker is started, so neither worker exists yet
    // while these two calls run.
    services::clean_update_leftovers(app, services::built_in_settings());
    services::clean_video_leftovers(app);
    app.adopt_worker(services::start_schedule_tick(app));
    app.adopt_worker(services::start_keep_awake(app));
}

void start_watchers(DesktopShell& app) {
    app.adopt_worker(services::start_clipboard_watch(app));
}

} // namespace velmor::shell
