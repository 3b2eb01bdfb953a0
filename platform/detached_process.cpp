/*
 * Starts a child process with posix_spawnp and leaves a detached thread behind to collect its exit
 * status. Without that wait, each finished child would stay a zombie for as long as this program
 * runs.
 */
#include "platform/detached_process.hpp"

#include "platform/argument_vector.hpp"
#include "platform/environment.hpp"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace velmor::platform {
namespace {

bool wait_for_exit(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; other errors count as failure. A
    // child killed by a signal also counts as failed, since it has no exit code.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::expected<void, OsError> spawn_detached(const std::vector<std::string>& argv,
                                            std::function<void(bool succeeded)> on_exit) {
    const auto pointers = argument_pointers(argv);
    // Must live until posix_spawnp returns, as the call reads its pointers.
    const ChildEnvironment environment;
    pid_t pid = 0;
    const int error =
        posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environment.get());
    // posix_spawnp returns the error number itself and does not report through errno.
    if (error != 0) {
        return std::unexpected(OsError{error});
    }
    std::thread([pid, on_exit = std::move(on_exit)] {
        const bool succeeded = wait_for_exit(pid);
        // Runs on the background thread, so a callback must do its own locking or posting.
        if (on_exit) {
            on_exit(succeeded);
        }
    }).detach();
    return {};
}

} // namespace velmor::platform
