#pragma once

#include "platform/environment.hpp"
#include "platform/os_error.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmor::platform {

// A running child process started from an argument vector (never a shell), with its
// standard input on /dev/null and its standard output and error on pipes. A child that
// still runs when its owner ends is killed and reaped.
class ChildProcess {
  public:
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The child's environment is this program's (ChildEnvironment) with `extra` on top.
    static std::expected<ChildProcess, OsError> start(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments,
                                                      const EnvironmentEntries& extra = {});

    // Waits at most `timeout` for output on either stream and appends what came. Gives
    // false once both streams have ended.
    std::expected<bool, OsError> read_output(std::chrono::milliseconds timeout, std::string& out,
                                             std::string& err);

    // Waits for the child to end: its exit code, or 128 + the signal that ended it.
    std::expected<int, OsError> wait();
    // The exit code when the child has ended, nothing while it runs.
    std::expected<std::optional<int>, OsError> try_wait();

    // Waits for the child to end, asking `should_stop` meanwhile; when it answers
    // true the child is killed and nothing is given.
    std::expected<std::optional<int>, OsError>
    wait_unless(const std::function<bool()>& should_stop);

    // Ends the child by force and reaps it.
    void kill();

  private:
    ChildProcess(int pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
    void close_streams();
    std::expected<std::optional<int>, OsError> reap(int options);

    int pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
};

struct ProcessOutput {
    int exit_code = 0;
    std::string out;
    std::string err;
};

// How often a running child's stop request is looked at.
inline constexpr std::chrono::milliseconds process_poll_interval{100};

// Runs a program to its end and collects both streams. `should_stop` is asked about every
// 100 ms; when it answers true the child is killed and nothing is given.
std::expected<std::optional<ProcessOutput>, OsError>
run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::function<bool()>& should_stop, const EnvironmentEntries& extra = {});

} // namespace velmor::platform
