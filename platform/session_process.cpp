/*
 * Starts a program cut off from this process's terminal, streams and signal settings.
 * start_in_own_session prepares a SpawnSettings through detach, spawns with it and passes the pid
 * to a background thread for reaping. The posix_spawn family returns error numbers directly, so
 * they go into OsError without a look at errno.
 */
#include "platform/session_process.hpp"

#include "platform/argument_vector.hpp"
#include "platform/environment.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace velmor::platform {
namespace {

// posix_spawn's attributes and file actions, released when the owner ends.
class SpawnSettings {
  public:
    SpawnSettings() {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // Must run before the spawn, as a fresh object carries no settings. Each step runs only while
    // error is 0, so the first failure is the one returned.
    int detach() {
        sigset_t all_signals;
        sigset_t no_signals;
        sigfillset(&all_signals);
        sigemptyset(&no_signals);
        int error = posix_spawnattr_setsigdefault(&attributes_, &all_signals);
        if (error == 0) {
            error = posix_spawnattr_setsigmask(&attributes_, &no_signals);
        }
        if (error == 0) {
            // Without the flags the signal sets above are ignored. The new session has no
            // controlling terminal, so Ctrl+C or a hangup there does not reach the child.
            error = posix_spawnattr_setflags(
                &attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        }
        // Descriptor 0 is opened for reading, 1 and 2 for writing; an open stream with that number
        // is replaced.
        for (int fd = 0; fd <= 2 && error == 0; ++fd) {
            error = posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null",
                                                     fd == 0 ? O_RDONLY : O_WRONLY, 0);
        }
        return error;
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

  private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

void reap_in_background(pid_t pid) {
    // The pid is captured by value because the thread runs on after this function returns. Without
    // the wait, an ended child would remain a zombie while this process lives.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

std::expected<void, OsError> start_in_own_session(const std::filesystem::path& program) {
    SpawnSettings settings;
    if (const int error = settings.detach(); error != 0) {
        return std::unexpected(OsError{error});
    }
    const std::vector<std::string> arguments{program.string()};
    const auto pointers = argument_pointers(arguments);
    const ChildEnvironment environment;
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), settings.actions(), settings.attributes(),
                                  pointers.data(), environment.get());
    if (error != 0) {
        return std::unexpected(OsError{error});
    }
    reap_in_background(pid);
    return {};
}

} // namespace velmor::platform
