#pragma once

#include "app/native/manager/shell_handle.hpp"

#include <chrono>
#include <memory>
#include <thread>

namespace velmor::shell {

// How long the exit path waits for running downloads to stop, and how often it looks.
inline constexpr std::chrono::milliseconds exit_wait_limit{3000};
inline constexpr std::chrono::milliseconds exit_poll_period{100};

// The monotonic clock of the exit path; tests put one of their own in its place.
class ExitClock {
  public:
    virtual ~ExitClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

std::shared_ptr<ExitClock> steady_exit_clock();

// The program's orderly end: stops every running download, waits until none runs or the
// wait limit has passed, saves the list and ends the program with code 0.
void graceful_quit(manager::ShellHandle& app, ExitClock& clock);

// Runs the exit path at most once. From its start on the queue starts nothing more.
class ExitPath {
  public:
    ExitPath(manager::ShellHandle& app, std::shared_ptr<ExitClock> clock)
        : app_(app), clock_(std::move(clock)) {}

    // Starts `graceful_quit` on a thread of its own and returns at once; every call after
    // the first is ignored.
    void start();

  private:
    manager::ShellHandle& app_;
    std::shared_ptr<ExitClock> clock_;
    std::jthread thread_;
};

} // namespace velmor::shell
