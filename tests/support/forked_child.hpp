#pragma once

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmor::testing {

// The child's side of the two pipes between it and the test.
class ChildChannel {
  public:
    ChildChannel(int to_parent, int from_parent)
        : to_parent_(to_parent), from_parent_(from_parent) {}

    void tell_parent() const {
        const char byte = 1;
        (void)::write(to_parent_, &byte, 1);
    }
    // Returns when the parent says so, or ends.
    void wait_for_parent() const {
        char byte = 0;
        (void)::read(from_parent_, &byte, 1);
    }

  private:
    int to_parent_;
    int from_parent_;
};

// A forked child process that runs `body(channel)` and ends with its result. The parent has
// threads, so the body may only make async-signal-safe calls (no allocation). A child still
// running when the owner ends is killed and reaped.
class ForkedChild {
  public:
    template <typename Body> explicit ForkedChild(Body body) {
        int up[2];
        int down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            ::_exit(body(ChildChannel(up[1], down[0])));
        }
        ::close(up[1]);
        ::close(down[0]);
        from_child_ = up[0];
        to_child_ = down[1];
    }
    ~ForkedChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        ::close(from_child_);
        ::close(to_child_);
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    bool started() const { return pid_ > 0; }

    // Waits for the child's signal; false when it ended without one.
    bool wait_for_child() const {
        char byte = 0;
        return ::read(from_child_, &byte, 1) == 1;
    }
    void tell_child() const {
        const char byte = 1;
        (void)::write(to_child_, &byte, 1);
    }

    // The child's exit code once it has ended; -1 when a signal ended it.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int from_child_ = -1;
    int to_child_ = -1;
};

} // namespace velmor::testing
