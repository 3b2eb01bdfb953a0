/*
 * Restarts the program in place with execve and, in the fresh process, collects the children left
 * from before. An exec keeps the process id, so those children still belong to it.
 */
#include "platform/program_restart.hpp"

#include "platform/environment.hpp"
#include "platform/file.hpp"

#include <cerrno>
#include <fmt/format.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmor::platform {

OsError restart_program() {
    const auto program = running_program_path();
    if (!program) {
        return OsError{ENOENT};
    }
    const std::string path = program->string();
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const ChildEnvironment environment;
    // Comes back only on failure, with errno set for the next line to read.
    execve(path.c_str(), argv, environment.get());
    return last_os_error();
}

void reap_inherited_children() {
    // A fresh process has one thread, which holds every child.
    const auto listed = read_whole_file(fmt::format("/proc/self/task/{}/children", ::getpid()));
    if (!listed) {
        return;
    }
    std::istringstream pids(*listed);
    for (pid_t pid = 0; pids >> pid;) {
        // waitpid blocks until its child ends, so one long-lived child must not hold up the
        // others.
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
}

} // namespace velmor::platform
