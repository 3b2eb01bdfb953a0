/*
 * Starts child programs for tests in two ways. `run_program` feeds a child its input, gathers both
 * output streams and waits for the end; a BackgroundProgram runs silently until its owner is
 * destroyed. Both build the child's arguments and environment with the same helpers and spawn it
 * through posix_spawn. In `run_program` a second thread writes while the calling thread reads, and
 * the reading ends only when every write end of the output pipes is closed.
 */
#include "tests/bridge/program_run.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace velmor::testing {
namespace {

// Owns both ends of a pipe. An end set to -1 is closed or handed on, so closing it again does
// nothing.
struct Pipe {
    int read = -1;
    int write = -1;

    Pipe() {
        int fds[2];
        // O_CLOEXEC keeps the pipe's own descriptors out of the child. The copies that dup2 makes
        // at 0, 1 and 2 do not carry the flag and stay open there.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read >= 0) {
            ::close(read);
            read = -1;
        }
    }
    void close_write() {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
};

std::vector<std::string> child_environment(const EnvironmentChanges& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // Variables named in `changes` are left out here, so each appears once if it gets a new
        // value below and not at all if it has none.
        if (!changes.contains(text.substr(0, text.find('=')))) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            entries.push_back(name + "=" + *value);
        }
    }
    return entries;
}

// The result points into `texts`, which must stay alive and unchanged until the spawn. The null at
// the end is what marks the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// Takes over `fd` and closes it at the end, which is how the child learns that its input is over.
void feed(int fd, const std::string& input) {
    std::size_t done = 0;
    while (done < input.size()) {
        const ssize_t written = ::write(fd, input.data() + done, input.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            break; // the child stopped reading
        }
        done += static_cast<std::size_t>(written);
    }
    ::close(fd);
}

// Reads both streams as data comes. Reading one to its end first could hang, with the child
// blocked on a full pipe for the other.
void collect(Pipe& out_pipe, Pipe& err_pipe, ProgramRun& run) {
    std::array<pollfd, 2> polled{{{out_pipe.read, POLLIN, 0}, {err_pipe.read, POLLIN, 0}}};
    std::array<std::string*, 2> targets{&run.out, &run.err};
    int open_streams = 2;
    char buffer[65536];
    while (open_streams > 0) {
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            continue;
        }
        for (std::size_t index = 0; index < polled.size(); ++index) {
            if (polled[index].fd < 0 || polled[index].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(polled[index].fd, buffer, sizeof buffer);
            if (got > 0) {
                targets[index]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips negative descriptors, so a finished stream is no longer watched. The
                // Pipe still owns the real descriptor and closes it.
                polled[index].fd = -1;
                --open_streams;
            }
        }
    }
}

} // namespace

BackgroundProgram::BackgroundProgram(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments,
                                     const EnvironmentChanges& environment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group numbered after the child itself, which lets the destructor signal
    // the child and its helpers together.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = child_environment(environment);
    auto argv_pointers = pointers(argv);
    auto envp_pointers = pointers(envp);
    // The "p" form searches PATH for a name without a slash, such as "chromium".
    const int error = posix_spawnp(&pid_, program.c_str(), &actions, &attributes,
                                   argv_pointers.data(), envp_pointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        // An object whose constructor throws is never destroyed, so no signal is sent for a child
        // that did not start.
        throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(error));
    }
}

BackgroundProgram::~BackgroundProgram() {
    ::kill(-pid_, SIGTERM);
    int status = 0;
    // Reaps the group's leader, trying again when a signal cuts the wait short.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

ProgramRun run_program(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments, const std::string& input,
                       const EnvironmentChanges& environment) {
    // Writing to a child that has stopped reading would otherwise kill the test process; ignored,
    // it makes `write` fail and `feed` stop. The setting remains for the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    Pipe in_pipe;
    Pipe out_pipe;
    Pipe err_pipe;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe.write, 2);
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = child_environment(environment);
    auto argv_pointers = pointers(argv);
    auto envp_pointers = pointers(envp);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv_pointers.data(),
                                  envp_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(error));
    }
    // The parent lets go of the child's ends. While it held a write end, `collect` would never see
    // the end of that stream, and while it held the read end, `feed` could block on a child that
    // is gone.
    in_pipe.close_read();
    out_pipe.close_write();
    err_pipe.close_write();
    // A child that echoes a large input fills its output pipe while still being fed, so writing
    // and reading must go on together. The exchange leaves -1 behind, so the Pipe does not close a
    // descriptor that `feed` now owns.
    std::thread writer(feed, std::exchange(in_pipe.write, -1), input);
    ProgramRun run;
    collect(out_pipe, err_pipe, run);
    writer.join();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gets 128 plus the signal's number, as in a shell: SIGKILL, 9,
    // gives 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace velmor::testing
