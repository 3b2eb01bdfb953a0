#pragma once

#include "app/native/manager/desktop_services.hpp"
#include "app/native/manager/downloads.hpp"
#include "app/native/shell/asset_table.hpp"
#include "app/native/shell/desktop_shell.hpp"
#include "app/native/shell/exit_path.hpp"
#include "app/native/shell/page_events.hpp"
#include "platform/desktop/web_window.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velmor::shell {

// The running program: the manager's state, the window with the page, the tray and the
// exit path. GTK is touched on the main thread only; other threads post to its loop.
class DesktopApp final : public DesktopShell {
  public:
    DesktopApp(const AssetTable& assets, std::shared_ptr<manager::DesktopServices> services);

    // Creates the window "main"; on the main thread, once the loop runs.
    void open_main_window(const platform::desktop::WebWindowOptions& options);

    bool restart_requested() const { return restart_requested_; }

    manager::Downloads& downloads() override { return downloads_; }
    void emit(std::string_view event, std::string payload) override;
    std::expected<std::filesystem::path, std::string> app_data_dir() override;
    std::expected<std::filesystem::path, std::string> download_dir() override;
    std::expected<std::filesystem::path, std::string> local_data_dir() override;
    void show_notification(std::string_view title, std::string_view body) override;
    void spawn(std::function<void()> task) override;
    void finish_batch_check() override;
    void show_main_window() override;
    void exit(int code) override;
    void restart() override;
    std::string app_version() override;

    void hide_main_window() override;
    void start_exit_path() override { exit_path_.start(); }
    void adopt_worker(std::jthread worker) override { worker.detach(); }
    std::expected<void, std::string>
    install_tray(const platform::desktop::TrayIconOptions& options,
                 std::function<void(std::string_view id)> on_item) override;

  private:
    void on_page_message(std::string text, platform::desktop::MessageAnswer answer);
    std::uint64_t events_sent();

    const AssetTable& assets_;
    manager::Downloads downloads_;
    std::shared_ptr<manager::DesktopServices> services_;
    std::unique_ptr<platform::desktop::WebWindow> window_;
    PageEvents page_events_;
    ExitPath exit_path_;
    std::atomic<bool> restart_requested_ = false;
    // Events are numbered in the order they are handed to `page_events_`.
    std::mutex events_mutex_;
    std::uint64_t events_sent_ = 0;
};

} // namespace velmor::shell
