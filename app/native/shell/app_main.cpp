#include "app/native/shell/app_main.hpp"

#include "app/native/services/app_services.hpp"
#include "app/native/services/pipe/pipe_service.hpp"
#include "app/native/services/pipe/single_instance.hpp"
#include "app/native/shell/desktop_app.hpp"
#include "app/native/shell/setup_app.hpp"
#include "app/native/shell/window_options.hpp"
#include "platform/desktop/main_loop.hpp"
#include "platform/desktop/web_engine_environment.hpp"
#include "platform/program_restart.hpp"
#include "platform/thread_with_stack.hpp"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

namespace velmor::shell {
namespace {

namespace desktop = platform::desktop;

// Opens the window and runs the setup step; the socket service answers from then on.
void run_setup_when_loop_starts(DesktopApp& app, const desktop::WebWindowOptions& options,
                                const services::InstanceStart& instance,
                                std::unique_ptr<services::PipeService>& pipe) {
    desktop::post_to_main_loop([&app, options, &instance, &pipe] {
        app.open_main_window(options);
        if (auto setup = setup_app(app); !setup) {
            fmt::print(stderr, "Failed to setup app: {}\n", setup.error());
            desktop::quit_main_loop(start_failure_code);
            return;
        }
        pipe = services::start_pipe_service(app, instance);
    });
}

// Ends the process without tearing anything down: detached workers and spawned tasks
// still use the app, and destroying the window lets the toolkit run posted tasks
// against a half-destroyed app.
[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace

void app_main(const AssetData& page) {
    desktop::choose_web_engine_environment();
    const services::InstanceStart instance = services::decide_start();
    if (instance.end_with_zero) {
        end_process(0);
    }
    if (auto started = desktop::start_toolkit(); !started) {
        fmt::print(stderr, "تعذّر تشغيل التطبيق: {}\n", started.error());
        end_process(start_failure_code);
    }
    const AssetTable assets(page);
    desktop::WebWindowOptions options;
    auto configured = platform::run_on_thread_with_stack(
        configuration_stack_size, [&] { options = main_window_options(assets); });
    if (!configured) {
        fmt::print(stderr, "unable to create thread with 8MiB stack: {}\n",
                   configured.error().text());
        end_process(start_failure_code);
    }
    DesktopApp app(assets, std::make_shared<services::AppServices>());
    std::unique_ptr<services::PipeService> pipe;
    run_setup_when_loop_starts(app, options, instance, pipe);
    // Behind the setup step in the loop's queue, so a signal at start still finds the list.
    desktop::on_end_signals(
        [&app] { desktop::post_to_main_loop([&app] { app.start_exit_path(); }); });
    const int code = desktop::run_main_loop();
    pipe.reset();
    if (app.restart_requested()) {
        const auto failure = platform::restart_program();
        fmt::print(stderr, "تعذّر تشغيل التطبيق: {}\n", failure.text());
    }
    end_process(code);
}

} // namespace velmor::shell
