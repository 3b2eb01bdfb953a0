/*
 * Fills the window's options from the constants of the shell configuration, the page API script
 * and the icon in the asset table.
 */
#include "app/native/shell/window_options.hpp"

#include "app/native/shell/page_api_script.hpp"
#include "app/native/shell/shell_config.hpp"

namespace velmor::shell {

platform::desktop::WebWindowOptions main_window_options(const AssetTable& assets) {
    platform::desktop::WebWindowOptions options;
    options.title = main_window_title;
    options.width = main_window_width;
    options.height = main_window_height;
    options.min_width = main_window_min_width;
    options.min_height = main_window_min_height;
    options.scheme = page_scheme;
    options.host = page_host;
    options.start_path = page_start_key;
    options.user_script = page_api_script;
    options.message_handler = page_message_handler;
#ifdef NDEBUG
    // NDEBUG is the macro that also removes `assert`, so the tools and the assertions are switched
    // together.
    options.developer_tools = false;
#else
    options.developer_tools = true;
#endif
    // The key begins with a slash, as the start page's does.
    options.icon = assets.get("/icon.png");
    return options;
}

} // namespace velmor::shell
