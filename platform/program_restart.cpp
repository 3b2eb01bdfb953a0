/*
 * Executes the program's own path over the current process, passing that path as argv[0].
 */
#include "platform/program_restart.hpp"

#include "platform/environment.hpp"

#include <cerrno>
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
    // A successful execve does not return, so reaching the next line means failure.
    execve(path.c_str(), argv, environment.get());
    return last_os_error();
}

} // namespace velmor::platform
