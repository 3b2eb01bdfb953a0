#include "app/native/shell/app_main.hpp"

#include "app/native/services/app_services.hpp"
#include "app/native/services/pipe/pipe_service.hpp"
#include "app/native/services/pipe/single_instance.hpp"
#include "app/native/shell/desktop_app.hpp"
#include "app/native/shell/setup_app.hpp"
#include "app/native/shell/shell_config.hpp"
#include "app/native/shell/window_options.hpp"
#include "platform/desktop/main_loop.hpp"
#include "platform/desktop/notification.hpp"
#include "platform/desktop/web_engine_environment.hpp"
#include "platform/environment.hpp"
#include "platform/memory_arenas.hpp"
#include "platform/program_restart.hpp"
#include "platform/thread_with_stack.hpp"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

namespace velmor::shell {
namespace {

namespace desktop = platform::desktop;

// Opens the window and runs the setup step, which starts the socket service.
void run_setup_when_loop_starts(DesktopApp& app, const desktop::WebWindowOptions& options,
                                const services::InstanceStart& instance,
                                std::unique_ptr<services::PipeService>& pipe) {
    desktop::post_to_main_loop([&app, options, &instance, &pipe] {
        app.open_main_window(options);
        const auto start_socket_service = [&] {
            pipe = services::start_pipe_service(app, instance);
        };
        if (auto setup = setup_app(app, start_socket_service); !setup) {
            fmt::print(stderr, "Failed to setup app: {}\n", setup.error());
            desktop::quit_main_loop(start_failure_code);
        }
    });
}

// Ends the process without tearing anything down: detached workers and spawned tasks
// still use the app, and destroying the window lets the toolkit run posted tasks
// against a half-destroyed app.
[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

// A start that found an instance that never answers tells the user, who sees no console.
[[noreturn]] void end_without_answer() {
    fmt::print(stderr, "{}\n", services::no_answer_message);
    desktop::show_desktop_notification(product_name, product_name, services::no_answer_message);
    end_process(start_failure_code);
}

} // namespace

void app_main(const AssetData& page, services::ServiceSettings settings) {
    platform::limit_memory_arenas();
    desktop::choose_web_engine_environment();
    // Taken now, before an update can move the program's folder away.
    (void)platform::running_program_path();
    platform::reap_inherited_children();
    const services::InstanceStart instance = services::decide_start();
    if (instance.path == services::StartPath::handed_off) {
        end_process(0);
    }
    if (instance.path == services::StartPath::no_answer) {
        end_without_answer();
    }
    if (auto started = desktop::start_toolkit(); !started) {
        fmt::print(stderr, "تعذّر تشغيل التطبيق: {}\n", started.error());
        end_process(start_failure_code);
    }
    const AssetTable assets(page);
    desktop::WebWindowOptions options;
    auto configured =
        platform::run_on_thread_with_stack(configuration_stack_size, configuration_thread_name,
                                           [&] { options = main_window_options(assets); });
    if (!configured) {
        fmt::print(stderr, "unable to create thread with 8MiB stack: {}\n",
                   configured.error().text());
        end_process(start_failure_code);
    }
    DesktopApp app(assets, std::make_shared<services::AppServices>(std::move(settings)));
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
