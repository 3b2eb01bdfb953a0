/*
 * Brings the program up in a fixed order and reports the first failure. A missing data folder
 * stops it before anything has started.
 */
#include "app/native/shell/setup_app.hpp"

#include "app/native/manager/legacy_data.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/prefs_store.hpp"
#include "app/native/manager/queue.hpp"
#include "app/native/services/video/video_tools.hpp"
#include "app/native/shell/background_work.hpp"
#include "app/native/shell/tray_menu.hpp"

namespace velmor::shell {

std::expected<void, std::string> setup_app(DesktopShell& app,
                                           const std::function<void()>& start_socket_service) {
    auto& downloads = app.downloads();
    const auto data_folder = app.app_data_dir();
    if (!data_folder) {
        return std::unexpected(data_folder.error());
    }
    // Comes before loading, so that the list is read from the folder as the migration leaves it.
    manager::migrate_legacy_data(*data_folder);
    manager::load_download_list(downloads, *data_folder);
    manager::prefs(app);
    services::setup_ffmpeg_env(app);
    start_socket_service();
    start_background_work(app);
    manager::pump_queue(app);
    // The handler keeps a reference, so `app` must outlive the tray.
    auto tray = app.install_tray(tray_icon_options(),
                                 [&app](std::string_view id) { tray_menu_handler(app, id); });
    // By now the services and the queue are already running; only the watchers are skipped.
    if (!tray) {
        return tray;
    }
    start_watchers(app);
    return {};
}

} // namespace velmor::shell
