/*
 * Runs child processes through posix_spawn and collects their output over two pipes. start hands
 * the read ends to a ChildProcess, read_output polls them and closes each one at its end, and the
 * waiting methods share reap, which takes the exit status once and closes the streams. run_process
 * reads until both streams have ended and only then waits for the exit. That order matters:
 * reaping discards unread output, and a child blocked on a full pipe does not end. A pid or
 * descriptor of -1 means that it is no longer held.
 */
#include "platform/process.hpp"

#include "platform/argument_vector.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace velmor::platform {
namespace {

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

struct Pipe {
    int read = -1;
    int write = -1;

    // Closes the ends still held here; an end given to another owner must be set to -1 first, as
    // start does.
    ~Pipe() {
        close_fd(read);
        close_fd(write);
    }
};

std::expected<void, OsError> open_pipe(Pipe& pipe) {
    int fds[2];
    // O_CLOEXEC keeps these ends out of programs started by other threads. A stray copy of a write
    // end would keep the reader from seeing the end of the stream.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::unexpected(last_os_error());
    }
    pipe.read = fds[0];
    pipe.write = fds[1];
    return {};
}

// The child's streams, and no other descriptor of ours.
class SpawnActions {
  public:
    SpawnActions(const Pipe& out, const Pipe& err) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // The actions run in the child in this order. The dup2 copies lose close-on-exec and
        // survive the exec; closing from 3 upwards has to come last, because the pipe ends it
        // closes are the sources of the copies.
        posix_spawn_file_actions_adddup2(&actions_, out.write, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, err.write, STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    const posix_spawn_file_actions_t* get() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// Default signal handling and an empty signal mask in the child, whatever ours are.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        // The two signal sets take effect only through these flags. A signal ignored in this
        // process would otherwise stay ignored after the exec.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

// Reads what is there; false at the end of the stream or on an error.
bool drain(int fd, std::string& into) {
    std::array<char, 65536> buffer;
    // Reads once per call: after poll reported the descriptor, one read does not wait, while a
    // second could block.
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    // Neither error says that the stream has ended, so it stays open for the next poll.
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (count <= 0) {
        return false;
    }
    into.append(buffer.data(), static_cast<std::size_t>(count));
    return true;
}

// An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
int exit_code_of(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is killed and reaped first; overwriting pid_ would leave it
        // running with no one to collect it.
        kill();
        pid_ = std::exchange(other.pid_, -1);
        out_fd_ = std::exchange(other.out_fd_, -1);
        err_fd_ = std::exchange(other.err_fd_, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    kill();
}

std::expected<ChildProcess, OsError> ChildProcess::start(const std::filesystem::path& program,
                                                         const std::vector<std::string>& arguments,
                                                         const EnvironmentEntries& extra) {
    Pipe out;
    Pipe err;
    if (auto opened = open_pipe(out); !opened) {
        return std::unexpected(opened.error());
    }
    if (auto opened = open_pipe(err); !opened) {
        return std::unexpected(opened.error());
    }
    std::vector<std::string> command{program.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto argv = argument_pointers(command);

    const SpawnActions actions(out, err);
    const SpawnAttributes attributes;
    const ChildEnvironment environment(extra);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so a bare name is looked up in the current folder. It
    // returns the error number itself, which is why errno is not read below.
    const int result = posix_spawn(&pid, command.front().c_str(), actions.get(), attributes.get(),
                                   argv.data(), environment.get());
    if (result != 0) {
        return std::unexpected(OsError{result});
    }
    // The child object takes over the read ends. The write ends close with the two Pipe objects on
    // return; while this process held one, its stream could not end.
    ChildProcess child(pid, std::exchange(out.read, -1), std::exchange(err.read, -1));
    return child;
}

std::expected<bool, OsError> ChildProcess::read_output(std::chrono::milliseconds timeout,
                                                       std::string& out, std::string& err) {
    // poll skips a negative descriptor and leaves its revents at 0, so a stream that has already
    // closed needs no special case.
    std::array<pollfd, 2> fds = {pollfd{out_fd_, POLLIN, 0}, pollfd{err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0) {
        return false;
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
    if (ready < 0) {
        if (errno == EINTR) {
            return true;
        }
        return std::unexpected(last_os_error());
    }
    // Any event counts, not just POLLIN: a hangup may arrive alone, and the read in drain then
    // finds the end of the stream.
    if (fds[0].revents != 0 && !drain(out_fd_, out)) {
        close_fd(out_fd_);
    }
    if (fds[1].revents != 0 && !drain(err_fd_, err)) {
        close_fd(err_fd_);
    }
    return out_fd_ >= 0 || err_fd_ >= 0;
}

// Does not read the pipes, so a child that fills one can block here for good; read the output
// first. With options 0 waitpid does not return 0, so the fallback value is not reached.
std::expected<int, OsError> ChildProcess::wait() {
    auto ended = reap(0);
    if (!ended) {
        return std::unexpected(ended.error());
    }
    return ended->value_or(0);
}

std::expected<std::optional<int>, OsError> ChildProcess::try_wait() {
    return reap(WNOHANG);
}

std::expected<std::optional<int>, OsError> ChildProcess::reap(int options) {
    // After the child is reaped pid_ is -1, which waitpid would take as "any child" and could
    // steal another owner's exit status.
    if (pid_ <= 0) {
        return std::unexpected(OsError{ECHILD});
    }
    int status = 0;
    pid_t ended = 0;
    do {
        ended = ::waitpid(pid_, &status, options);
    } while (ended < 0 && errno == EINTR);
    if (ended < 0) {
        return std::unexpected(last_os_error());
    }
    if (ended == 0) {
        return std::nullopt;
    }
    // The system may give the number to a new process once the child is reaped; clearing it keeps
    // a later kill from hitting that one.
    pid_ = -1;
    close_streams();
    return exit_code_of(status);
}

std::expected<std::optional<int>, OsError>
ChildProcess::wait_unless(const std::function<bool()>& should_stop) {
    while (true) {
        auto code = try_wait();
        // `*code` tests whether an exit code is present, not its value, so an exit code of 0 also
        // ends the loop.
        if (!code || *code) {
            return code;
        }
        if (should_stop && should_stop()) {
            kill();
            return std::nullopt;
        }
        // 100 ms / 10 = 10 ms between looks, so a child's end is noticed soon after it happens.
        std::this_thread::sleep_for(process_poll_interval / 10);
    }
}

void ChildProcess::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // A killed child stays a zombie until it is waited for, and a signal may interrupt that
        // wait.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    close_streams();
}

void ChildProcess::close_streams() {
    close_fd(out_fd_);
    close_fd(err_fd_);
}

std::expected<std::optional<ProcessOutput>, OsError>
run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::function<bool()>& should_stop, const EnvironmentEntries& extra) {
    auto child = ChildProcess::start(program, arguments, extra);
    if (!child) {
        return std::unexpected(child.error());
    }
    ProcessOutput output;
    while (true) {
        if (should_stop && should_stop()) {
            child->kill();
            return std::nullopt;
        }
        auto open = child->read_output(process_poll_interval, output.out, output.err);
        // On this return the destructor of child kills and reaps the process.
        if (!open) {
            return std::unexpected(open.error());
        }
        if (!*open) {
            break;
        }
    }
    // Ended streams do not prove that the process ended: it may close its outputs and run on, so
    // stop requests still count here.
    auto code = child->wait_unless(should_stop);
    if (!code) {
        return std::unexpected(code.error());
    }
    if (!*code) {
        return std::nullopt;
    }
    output.exit_code = **code;
    return output;
}

} // namespace velmor::platform
