#include "app/native/shell/app_main.hpp"

#include "app/native/services/app_services.hpp"
#include "app/native/shell/desktop_app.hpp"
#include "app/native/shell/setup_app.hpp"
#include "app/native/shell/window_options.hpp"
#include "platform/desktop/main_loop.hpp"
#include "platform/program_restart.hpp"
#include "platform/thread_with_stack.hpp"

#include <cstdio>
#include <fmt/format.h>

namespace velmor::shell {
namespace {

namespace desktop = platform::desktop;

void run_setup_when_loop_starts(DesktopApp& app, const desktop::WebWindowOptions& options) {
    desktop::post_to_main_loop([&app, options] {
        app.open_main_window(options);
        if (auto setup = setup_app(app); !setup) {
            fmt::print(stderr, "Failed to setup app: {}\n", setup.error());
            desktop::quit_main_loop(start_failure_code);
        }
    });
}

} // namespace

int app_main(const AssetData& page) {
    if (auto started = desktop::start_toolkit(); !started) {
        fmt::print(stderr, "تعذّر تشغيل التطبيق: {}\n", started.error());
        return start_failure_code;
    }
    const AssetTable assets(page);
    desktop::WebWindowOptions options;
    auto configured = platform::run_on_thread_with_stack(
        configuration_stack_size, [&] { options = main_window_options(assets); });
    if (!configured) {
        fmt::print(stderr, "unable to create thread with 8MiB stack: {}\n",
                   configured.error().text());
        return start_failure_code;
    }
    DesktopApp app(assets, std::make_shared<services::AppServices>());
    run_setup_when_loop_starts(app, options);
    const int code = desktop::run_main_loop();
    if (app.restart_requested()) {
        const auto failure = platform::restart_program();
        fmt::print(stderr, "تعذّر تشغيل التطبيق: {}\n", failure.text());
    }
    return code;
}

} // namespace velmor::shell
