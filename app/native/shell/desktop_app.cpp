/*
 * Joins the page, the manager and the desktop. A message from the page enters at `on_page_message`
 * and leaves as a command, a ready signal or a file picker, with the answer passed back through a
 * callback. Events travel the other way: `emit` numbers them, `page_events_` decides when they go,
 * and the main loop runs them in the window as a script. Showing and hiding the window are posted
 * to that loop too, and each posted task checks `window_` when it runs.
 */
#include "app/native/shell/desktop_app.hpp"

#include "app/native/manager/app_folders.hpp"
#include "app/native/manager/dispatcher.hpp"
#include "app/native/manager/engine_calls.hpp"
#include "app/native/services/schedule/schedule_runner.hpp"
#include "app/native/shell/page_message.hpp"
#include "app/native/shell/page_server.hpp"
#include "app/native/shell/shell_config.hpp"
#include "app/native/shell/window_close.hpp"
#include "platform/desktop/folder_picker.hpp"
#include "platform/desktop/main_loop.hpp"
#include "platform/desktop/notification.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"

#include <thread>

namespace velmor::shell {
namespace {

namespace desktop = platform::desktop;

// The icon theme of the program: in the portable folder, installed beside
// <prefix>/lib/velmor, or in the build folder.
std::filesystem::path icon_theme_folder() {
    const auto program = platform::running_program_path();
    if (!program) {
        return {};
    }
    const auto folder = program->parent_path();
    // The first folder that exists wins. For a program at /usr/lib/velmor/app the candidates are
    // /usr/lib/velmor/icons, /usr/share/icons and /usr/lib/share/icons; with none of them the path
    // stays empty.
    for (auto candidate : {folder / "icons", folder.parent_path().parent_path() / "share" / "icons",
                           folder.parent_path() / "share" / "icons"}) {
        if (platform::is_directory(candidate)) {
            return candidate;
        }
    }
    return {};
}

} // namespace

DesktopApp::DesktopApp(const AssetTable& assets, std::shared_ptr<manager::DesktopServices> services)
    : assets_(assets), downloads_(manager::real_engine()), services_(std::move(services)),
      page_events_(
          [this](const std::vector<PageEvent>& events) {
              // `page_events_` calls this with its lock held, from whichever thread emitted, so
              // the script is built here but run later on the main loop. Events that find no
              // window by then are dropped.
              desktop::post_to_main_loop([this, script = events_script(events)] {
                  if (window_) {
                      window_->run_script(script);
                  }
              });
          },
          desktop::run_on_main_loop_after),
      exit_path_(*this, steady_exit_clock()) {}

void DesktopApp::open_main_window(const desktop::WebWindowOptions& options) {
    // The callbacks keep `this`, so the app must outlive the window, which it owns. When the page
    // is lost, `set_lost` makes events wait until the new page reports ready.
    window_ = desktop::WebWindow::create(
        options, [this](std::string_view path) { return serve_page(assets_, path); },
        [this](std::string text, desktop::MessageAnswer answer) {
            on_page_message(std::move(text), std::move(answer));
        },
        [this] { on_main_window_close(*this); }, [this] { page_events_.set_lost(); });
}

void DesktopApp::on_page_message(std::string text, desktop::MessageAnswer answer) {
    auto message = read_page_message(text);
    if (!message) {
        // The page waits on a promise for its answer, so even a message that cannot be read gets
        // one.
        answer(page_answer(std::unexpected(std::string("invalid message"))));
        return;
    }
    if (auto* invoke = std::get_if<InvokeMessage>(&*message)) {
        // Read before the command takes any state: every event up to here is in its reply.
        const std::uint64_t events_before = events_sent();
        manager::Invocation call{std::move(invoke->command), std::move(invoke->args),
                                 manager::Reply([answer, events_before](manager::ReplyValue value) {
                                     // The reply owns a copy of `answer`, so it can still be used
                                     // after this function has returned. With 7 events emitted
                                     // before the command, the answer carries 7, and an event
                                     // numbered 8 that is emitted during the command counts as
                                     // news to the page.
                                     answer(page_answer(value, events_before));
                                 })};
        manager::dispatch_command({*this, services_}, call);
        return;
    }
    if (std::holds_alternative<ReadyMessage>(*message)) {
        page_events_.set_ready();
        answer(page_answer(nlohmann::ordered_json(nullptr)));
        return;
    }
    // The other two kinds have returned by now. A further kind of message needs a branch of its
    // own above, because std::get throws when the variant holds something else.
    const auto& picker = std::get<PickerMessage>(*message);
    desktop::open_file_picker(window_->native_window(), picker.options,
                              [answer](std::optional<std::string> path) {
                                  // When the picker gives no path, the page gets null as a value
                                  // and not an error.
                                  answer(page_answer(path ? nlohmann::ordered_json(*path)
                                                          : nlohmann::ordered_json(nullptr)));
                              });
}

void DesktopApp::emit(std::string_view event, std::string payload) {
    // Numbered here, in the order events are emitted, so that the page can tell which ones
    // a reply already holds.
    std::scoped_lock lock(events_mutex_);
    // The lock covers the hand-over as well as the count; released between the two, event 8 could
    // reach `page_events_` before event 7. The first event gets number 1, so a count of 0 means
    // that none was emitted.
    page_events_.emit({std::string(event), std::move(payload), ++events_sent_});
}

std::uint64_t DesktopApp::events_sent() {
    // Waits for an `emit` in progress, so the events counted here have already been handed to
    // `page_events_`, though some may still be held there.
    std::scoped_lock lock(events_mutex_);
    return events_sent_;
}

std::expected<std::filesystem::path, std::string> DesktopApp::app_data_dir() {
    return manager::app_data_dir();
}

std::expected<std::filesystem::path, std::string> DesktopApp::download_dir() {
    return manager::download_dir();
}

std::expected<std::filesystem::path, std::string> DesktopApp::local_data_dir() {
    return manager::app_local_data_dir();
}

void DesktopApp::show_notification(std::string_view title, std::string_view body) {
    desktop::show_desktop_notification(product_name, title, body);
}

void DesktopApp::spawn(std::function<void()> task) {
    // Nothing joins this thread, and an exception that escapes `task` ends the program.
    std::thread(std::move(task)).detach();
}

void DesktopApp::finish_batch_check() {
    services::finish_batch_check(*this);
}

void DesktopApp::show_main_window() {
    // The window and the hidden flag change in the same main loop task, so the flag follows what
    // the window does even when show and hide are called from different threads.
    desktop::post_to_main_loop([this] {
        if (window_) {
            window_->bring_forward();
            page_events_.set_hidden(false);
        }
    });
}

void DesktopApp::hide_main_window() {
    desktop::post_to_main_loop([this] {
        if (window_) {
            window_->hide();
            page_events_.set_hidden(true);
        }
    });
}

void DesktopApp::exit(int code) {
    desktop::quit_main_loop(code);
}

void DesktopApp::restart() {
    // Set before the loop is told to quit. The code 0 is also that of an orderly quit, so this
    // flag is what tells a restart apart.
    restart_requested_ = true;
    exit(0);
}

std::string DesktopApp::app_version() {
    return std::string(shell::app_version);
}

std::expected<void, std::string>
DesktopApp::install_tray(const desktop::TrayIconOptions& options,
                         std::function<void(std::string_view id)> on_item) {
    // The icon folder found here replaces whatever the caller put in the options.
    auto with_icons = options;
    with_icons.icon_theme_folder = icon_theme_folder();
    return desktop::install_tray_icon(with_icons, std::move(on_item));
}

} // namespace velmor::shell
