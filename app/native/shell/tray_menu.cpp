/*
 * Describes the tray icon and carries out its menu choices. The ids given to the entries are the
 * strings that `tray_menu_handler` compares, so an id changed in one place alone leaves its entry
 * without effect. Window and exit choices go to the shell, queue choices to the manager.
 */
#include "app/native/shell/tray_menu.hpp"

#include "app/native/manager/queue_commands.hpp"
#include "app/native/shell/shell_config.hpp"

namespace velmor::shell {

platform::desktop::TrayIconOptions tray_icon_options() {
    platform::desktop::TrayIconOptions options;
    options.id = tray_id;
    options.tooltip = tray_tooltip;
    options.icon_name = program_name;
    options.menu = {{"show", "إظهار Velmor"},
                    {"pause_all", "إيقاف الكل مؤقتًا"},
                    {"resume_all", "استئناف الكل"},
                    {"", ""},
                    {"quit", "خروج"}};
    // This must stay equal to the id of the show entry.
    options.secondary_activate = "show";
    return options;
}

void tray_menu_handler(DesktopShell& app, std::string_view id) {
    if (id == "show") {
        app.show_main_window();
    } else if (id == "pause_all") {
        manager::pause_all(app);
    } else if (id == "resume_all") {
        manager::resume_all(app);
    } else if (id == "quit") {
        app.start_exit_path();
    }
}

} // namespace velmor::shell
