#pragma once

#include "app/native/manager/app_folders.hpp"
#include "app/native/manager/downloads.hpp"
#include "app/native/manager/shell_handle.hpp"

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmor::testing {

struct Event {
    std::string name;
    std::string payload;
};

// A shell that records what the manager asks of it, resolves the real (XDG) folders and
// runs spawned tasks on threads of their own, joined before the shell ends.
class FakeShell final : public manager::ShellHandle {
  public:
    explicit FakeShell(std::shared_ptr<const manager::Engine> engine = nullptr)
        : downloads_(std::move(engine)) {}
    ~FakeShell() override { wait_idle(); }

    manager::Downloads& downloads() override { return downloads_; }

    void emit(std::string_view event, std::string payload) override {
        std::scoped_lock lock(mutex_);
        events_.push_back({std::string(event), std::move(payload)});
        idle_.notify_all();
    }

    // Waits (at most a few seconds) until `count` events have been emitted in all.
    bool wait_for_events(std::size_t count) {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, std::chrono::seconds(5),
                              [&] { return events_.size() >= count; });
    }

    std::expected<std::filesystem::path, std::string> app_data_dir() override {
        return manager::app_data_dir();
    }
    std::expected<std::filesystem::path, std::string> download_dir() override {
        return manager::download_dir();
    }
    std::expected<std::filesystem::path, std::string> local_data_dir() override {
        return manager::app_local_data_dir();
    }

    void show_notification(std::string_view title, std::string_view body) override {
        std::scoped_lock lock(mutex_);
        notifications_.emplace_back(std::string(title), std::string(body));
    }

    void spawn(std::function<void()> task) override {
        std::scoped_lock lock(mutex_);
        ++active_tasks_;
        threads_.emplace_back([this, task = std::move(task)] {
            task();
            std::scoped_lock done(mutex_);
            --active_tasks_;
            idle_.notify_all();
        });
    }

    void finish_batch_check() override {
        std::function<void()> hook;
        {
            std::scoped_lock lock(mutex_);
            ++batch_checks_;
            hook = batch_check_hook_;
        }
        if (hook) {
            hook();
        }
    }
    // Runs the real end-of-batch check (or any other) after each counted one.
    void on_batch_check(std::function<void()> hook) {
        std::scoped_lock lock(mutex_);
        batch_check_hook_ = std::move(hook);
    }

    void show_main_window() override {
        std::scoped_lock lock(mutex_);
        ++window_shows_;
        idle_.notify_all();
    }
    // Waits (at most a few seconds) until the window has been shown `count` times in all.
    bool wait_for_window_shows(int count) {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, std::chrono::seconds(5),
                              [&] { return window_shows_ >= count; });
    }
    void exit(int code) override {
        std::scoped_lock lock(mutex_);
        exit_codes_.push_back(code);
    }
    void restart() override {
        std::scoped_lock lock(mutex_);
        ++restarts_;
    }
    std::string app_version() override { return "0.5.0"; }

    // Waits until every spawned task (and the tasks they spawned) has ended.
    void wait_idle() {
        while (!wait_idle_for(std::chrono::seconds(1))) {
        }
    }
    bool wait_idle_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!idle_.wait_for(lock, limit, [this] { return active_tasks_ == 0; })) {
            return false;
        }
        auto finished = std::move(threads_);
        lock.unlock();
        finished.clear();
        return true;
    }

    // Stops every running download, and any that their ends start, until all tasks end.
    void stop_all_and_wait() {
        while (true) {
            manager::stop_running_downloads(downloads_);
            if (wait_idle_for(std::chrono::milliseconds(10))) {
                return;
            }
        }
    }

    std::vector<Event> events() const {
        std::scoped_lock lock(mutex_);
        return events_;
    }
    std::vector<std::pair<std::string, std::string>> notifications() const {
        std::scoped_lock lock(mutex_);
        return notifications_;
    }
    int batch_checks() const {
        std::scoped_lock lock(mutex_);
        return batch_checks_;
    }
    int window_shows() const {
        std::scoped_lock lock(mutex_);
        return window_shows_;
    }
    std::vector<int> exit_codes() const {
        std::scoped_lock lock(mutex_);
        return exit_codes_;
    }
    int restarts() const {
        std::scoped_lock lock(mutex_);
        return restarts_;
    }

  private:
    manager::Downloads downloads_;
    mutable std::mutex mutex_;
    std::condition_variable idle_; // also told of every event and window show
    std::vector<Event> events_;
    std::vector<std::pair<std::string, std::string>> notifications_;
    int batch_checks_ = 0;
    std::function<void()> batch_check_hook_;
    int window_shows_ = 0;
    std::vector<int> exit_codes_;
    int restarts_ = 0;
    int active_tasks_ = 0;
    std::list<std::jthread> threads_;
};

} // namespace velmor::testing
