/*
 * Opens a client connection to a Unix socket, checks who is at the other end, and moves data under
 * a deadline. open connects without blocking, puts the socket back into blocking mode and compares
 * the peer's user id before a caller gets the connection, so no data passes to another user's
 * process. After that, writes and reads wait in wait_ready before each system call. Failures
 * inside open travel as plain errno values, 0 for success, and connect_error sorts them at the
 * end.
 */
#include "platform/local_socket_client.hpp"

#include "platform/environment.hpp"
#include "platform/io_loops.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace velmor::platform {
namespace {

ConnectError connect_error(int code) {
    if (code == ENOENT || code == ECONNREFUSED) {
        return {ConnectProblem::missing, OsError{code}};
    }
    // A non-blocking connect on a Unix socket gives EAGAIN when the listener's backlog is full.
    if (code == EAGAIN) {
        return {ConnectProblem::busy, OsError{code}};
    }
    return {ConnectProblem::other, OsError{code}};
}

int connect_without_waiting(int fd, const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = path.native();
    if (name.size() >= sizeof address.sun_path) {
        return ENAMETOOLONG;
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    // Non-blocking mode was wanted for the connect alone. Only that bit is cleared, the other
    // status flags stay, and later calls rely on wait_ready to hold them to a deadline.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        return errno;
    }
    return 0;
}

// The kernel records these credentials when the connection is made, so the peer cannot choose
// them. Gives EACCES for a different user, root included unless this process is root too.
int check_peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        return errno;
    }
    return peer.uid == ::getuid() ? 0 : EACCES;
}

// Waits until `fd` is ready for `events` (data or its end to read, room to write); ETIMEDOUT
// once `deadline` has passed.
std::expected<void, OsError> wait_ready(int fd, short events,
                                        std::chrono::steady_clock::time_point deadline) {
    // poll takes its timeout as an int of milliseconds, about 24.8 days at most. A later deadline,
    // such as time_point::max(), is cut to that and the loop simply polls again.
    constexpr auto longest_wait = std::chrono::milliseconds(std::numeric_limits<int>::max());
    while (true) {
        const auto now = std::chrono::steady_clock::now();
        // Checked before polling, so a deadline already past fails even when the socket is ready.
        if (now >= deadline) {
            return std::unexpected(OsError{ETIMEDOUT});
        }
        const auto left = std::min<std::chrono::milliseconds>(
            std::chrono::ceil<std::chrono::milliseconds>(deadline - now), longest_wait);
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return {};
        }
        if (ready < 0 && errno != EINTR) {
            return std::unexpected(last_os_error());
        }
    }
}

} // namespace

LocalConnection::LocalConnection(LocalConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

LocalConnection& LocalConnection::operator=(LocalConnection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LocalConnection::~LocalConnection() {
    close();
}

std::expected<LocalConnection, ConnectError>
LocalConnection::open(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return std::unexpected(connect_error(errno));
    }
    // Takes ownership at once, so each failure below closes the descriptor on return.
    LocalConnection connection(fd);
    int code = connect_without_waiting(fd, path);
    if (code == 0) {
        code = check_peer_is_this_user(fd);
    }
    if (code != 0) {
        return std::unexpected(connect_error(code));
    }
    return connection;
}

std::expected<void, OsError>
LocalConnection::write_all(std::string_view data,
                           std::chrono::steady_clock::time_point deadline) const {
    // write_whole tracks progress and calls again with the unsent rest, so one deadline spans all
    // the pieces.
    return write_whole(data, [this, deadline](std::string_view rest, std::uint64_t) -> ssize_t {
        while (true) {
            if (auto ready = wait_ready(fd_, POLLOUT, deadline); !ready) {
                // write_whole reads errno after a negative result, so the wait's error, ETIMEDOUT
                // for one, is handed over that way.
                errno = ready.error().code;
                return -1;
            }
            // Writable means room for some bytes, not for all of them. Without MSG_DONTWAIT a
            // large send could block past the deadline; with it, a short count or EAGAIN comes
            // back.
            const ssize_t sent = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0 || errno != EAGAIN) {
                return sent;
            }
        }
    });
}

std::expected<std::size_t, OsError>
LocalConnection::read_some(std::span<char> buffer,
                           std::chrono::steady_clock::time_point deadline) const {
    while (true) {
        if (auto ready = wait_ready(fd_, POLLIN, deadline); !ready) {
            return std::unexpected(ready.error());
        }
        // No MSG_DONTWAIT is given: after the wait there is data or the end of input, and recv
        // returns what is there without filling the buffer.
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::unexpected(last_os_error());
        }
    }
}

void LocalConnection::close() {
    // The field becomes -1 before the system call, so a second close, or the destructor after one,
    // does nothing.
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
}

std::filesystem::path user_socket_folder(std::string_view program) {
    // An unset, empty or relative value falls through to /tmp; for program "demo" and user id 1000
    // that gives /tmp/demo-1000.
    if (auto folder = environment_variable("XDG_RUNTIME_DIR"); folder && folder->starts_with('/')) {
        return *folder;
    }
    return std::filesystem::path("/tmp") / fmt::format("{}-{}", program, ::getuid());
}

} // namespace velmor::platform
