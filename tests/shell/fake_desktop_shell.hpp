/*
 * Stands in for the desktop shell in tests: manager-side calls pass to an inner fake shell, while
 * the desktop-only ones are recorded here. One mutex guards the counters, the tray options and the
 * worker list, so they can be changed on one thread and read on another. Hiding the window or
 * starting the exit path only raises a counter, and nothing is hidden or ended.
 */
#pragma once

#include "app/native/shell/desktop_shell.hpp"
#include "tests/manager/fake_shell.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmor::testing {

// The manager's fake shell with the desktop parts recorded: hides, exit-path starts and
// the tray (which fails when `tray_error` is set). Adopted workers are stopped at its end.
class FakeDesktopShell final : public shell::DesktopShell {
  public:
    // Tests that start no download can leave the engine out.
    explicit FakeDesktopShell(std::shared_ptr<const manager::Engine> engine = nullptr)
        : inner_(std::move(engine)) {}

    FakeShell& inner() { return inner_; }

    manager::Downloads& downloads() override { return inner_.downloads(); }
    void emit(std::string_view event, std::string payload) override {
        inner_.emit(event, std::move(payload));
    }
    std::expected<std::filesystem::path, std::string> app_data_dir() override {
        return inner_.app_data_dir();
    }
    std::expected<std::filesystem::path, std::string> download_dir() override {
        return inner_.download_dir();
    }
    std::expected<std::filesystem::path, std::string> local_data_dir() override {
        return inner_.local_data_dir();
    }
    void show_notification(std::string_view title, std::string_view body) override {
        inner_.show_notification(title, body);
    }
    void spawn(std::function<void()> task) override { inner_.spawn(std::move(task)); }
    void finish_batch_check() override { inner_.finish_batch_check(); }
    void show_main_window() override { inner_.show_main_window(); }
    void exit(int code) override { inner_.exit(code); }
    void restart() override { inner_.restart(); }
    std::string app_version() override { return inner_.app_version(); }

    void hide_main_window() override {
        std::scoped_lock lock(mutex_);
        ++hides_;
    }
    void start_exit_path() override {
        std::scoped_lock lock(mutex_);
        ++exit_path_starts_;
    }
    // Takes the thread over. Nothing removes it from the list again, so it is kept until this
    // object ends.
    void adopt_worker(std::jthread worker) override {
        std::scoped_lock lock(mutex_);
        workers_.push_back(std::move(worker));
    }
    std::expected<void, std::string>
    install_tray(const platform::desktop::TrayIconOptions& options,
                 std::function<void(std::string_view id)> on_item) override {
        std::scoped_lock lock(mutex_);
        // Returns before anything is stored, so after a failure tray() is still empty and there is
        // no handler to click.
        if (tray_error) {
            return std::unexpected(*tray_error);
        }
        tray_ = options;
        tray_handler_ = std::move(on_item);
        return {};
    }

    int hides() const {
        std::scoped_lock lock(mutex_);
        return hides_;
    }
    int exit_path_starts() const {
        std::scoped_lock lock(mutex_);
        return exit_path_starts_;
    }
    // Gives a copy, so the caller can look through the menu without the lock; empty until an
    // install has succeeded.
    std::optional<platform::desktop::TrayIconOptions> tray() const {
        std::scoped_lock lock(mutex_);
        return tray_;
    }
    // Runs the handler on the calling thread without holding the mutex, because a handler may call
    // start_exit_path, which locks it itself. Needs a successful install_tray first: calling an
    // empty std::function throws.
    void click_tray_item(std::string_view id) { tray_handler_(id); }

    std::optional<std::string> tray_error;

  private:
    FakeShell inner_;
    mutable std::mutex mutex_;
    int hides_ = 0;
    int exit_path_starts_ = 0;
    std::optional<platform::desktop::TrayIconOptions> tray_;
    std::function<void(std::string_view)> tray_handler_;
    // Stopped and joined first, before the shell that they use goes.
    std::vector<std::jthread> workers_;
};

} // namespace velmor::testing
