/*
 * Runs both ends of a Unix stream socket behind one polling wait, so that a waiting thread can be
 * told to stop. A listener binds its path, narrows the file's mode and only then listens; accept
 * hands each client over as a stream, and connect makes the same kind of stream from the client's
 * side. Reads, writes and accepts go through wait_for first and return to it when the call was
 * interrupted or found nothing to do. Each object owns one descriptor, -1 meaning none, and a move
 * passes that ownership on.
 */
#include "platform/local_socket.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmor::platform {
namespace {

// The longest single poll, and so about the longest a stop request goes unnoticed.
constexpr int stop_check_ms = 100;
constexpr int listen_backlog = 64;

std::expected<sockaddr_un, OsError> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path must leave room for its terminating zero: with the 108 bytes Linux gives sun_path,
    // 107 characters fit and 108 do not. An empty path gets the same error.
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        return std::unexpected(OsError{ENAMETOOLONG});
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

std::expected<int, OsError> new_socket(int flags = 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0) {
        return std::unexpected(last_os_error());
    }
    return fd;
}

// Waits until `fd` is ready for `events`; false when a stop was requested first, ETIMEDOUT
// when the deadline passed first.
std::expected<bool, OsError> wait_for(int fd, short events, const std::stop_token& stop,
                                      LocalStream::Deadline deadline) {
    // The stop is looked at before the clock, so a stop wins when both have come. With 250 ms left
    // and no events, the polls last about 100, 100 and 50 ms.
    while (!stop.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return std::unexpected(OsError{ETIMEDOUT});
        }
        // Rounded up, since a remainder below 1 ms would otherwise become a zero timeout and the
        // loop would spin until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd entry{fd, events, 0};
        const int ready =
            ::poll(&entry, 1, static_cast<int>(std::min<decltype(left)>(left, stop_check_ms)));
        // poll also reports a hang-up or an error here; the caller's next read or write then
        // brings out what happened.
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return std::unexpected(last_os_error());
        }
    }
    return false;
}

// Uses lstat, so a symbolic link to a folder does not count as a folder.
bool is_folder(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Removes what stands in the way of binding: a socket file that nobody listens on any
// more, or a file that is no socket at all (never a folder). A live socket is kept.
void remove_stale_socket(const std::filesystem::path& path, const sockaddr_un& address) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return;
    }
    // lstat describes a symbolic link itself, so a link lands here and is unlinked without
    // touching its target.
    if (!S_ISSOCK(status.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    // Not blocking, so the probe cannot hang on a listener whose backlog is full. That case fails
    // with EAGAIN instead of ECONNREFUSED, and the socket counts as live.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        return;
    }
    const bool refused =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno == ECONNREFUSED;
    ::close(probe);
    if (refused) {
        ::unlink(path.c_str());
    }
}

} // namespace

unsigned current_user_id() {
    return ::getuid();
}

LocalStream::LocalStream(LocalStream&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

// Closes the descriptor held so far before taking the other one; the self-check keeps a move onto
// itself from closing the stream.
LocalStream& LocalStream::operator=(LocalStream&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

LocalStream::~LocalStream() {
    close();
}

void LocalStream::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::expected<LocalStream, OsError> LocalStream::connect(const std::filesystem::path& path) {
    auto address = socket_address(path);
    if (!address) {
        return std::unexpected(address.error());
    }
    // Not blocking, so that a listener whose backlog is full fails the connect at once.
    auto fd = new_socket(SOCK_NONBLOCK);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    // The stream owns the descriptor from here, so the error return below closes it. The error is
    // read before that close can change errno.
    LocalStream stream(*fd);
    while (::connect(*fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        if (errno != EINTR) {
            return std::unexpected(last_os_error());
        }
    }
    return stream;
}

std::expected<std::size_t, OsError>
LocalStream::read_some(std::span<char> buffer, std::stop_token stop, Deadline deadline) const {
    while (true) {
        auto ready = wait_for(fd_, POLLIN, stop, deadline);
        if (!ready) {
            return std::unexpected(ready.error());
        }
        if (!*ready) {
            return std::unexpected(OsError{ECANCELED});
        }
        // MSG_DONTWAIT is needed because accepted sockets are in blocking mode while those from
        // connect are not; with it both behave alike, and EAGAIN leads back to the wait.
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR && errno != EAGAIN) {
            return std::unexpected(last_os_error());
        }
    }
}

// The deadline covers the whole call, not each piece. On a failure part of the data may already be
// sent, and the count is not reported. Empty data succeeds without looking at the stop or the
// deadline.
std::expected<void, OsError> LocalStream::write_all(std::string_view data, std::stop_token stop,
                                                    Deadline deadline) const {
    while (!data.empty()) {
        auto ready = wait_for(fd_, POLLOUT, stop, deadline);
        if (!ready) {
            return std::unexpected(ready.error());
        }
        if (!*ready) {
            return std::unexpected(OsError{ECANCELED});
        }
        // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of SIGPIPE. The socket may take
        // only part: of 10 bytes with 4 sent, the next round offers the remaining 6.
        const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent == 0) {
            return std::unexpected(OsError{EIO});
        } else if (errno != EINTR && errno != EAGAIN) {
            return std::unexpected(last_os_error());
        }
    }
    return {};
}

std::expected<unsigned, OsError> LocalStream::peer_user_id() const {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return std::unexpected(last_os_error());
    }
    return credentials.uid;
}

LocalListener::LocalListener(LocalListener&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    // Without this the moved-from listener would unlink the file and close the descriptor that now
    // belong to this one.
    other.fd_ = -1;
    other.path_.clear();
}

LocalListener& LocalListener::operator=(LocalListener&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

LocalListener::~LocalListener() {
    close();
}

void LocalListener::close() {
    // The name goes before the socket does. Closed first, the file would look stale to another
    // process, which could bind its own there and then lose it to this unlink.
    if (fd_ >= 0) {
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
}

std::expected<LocalListener, OsError> LocalListener::bind(const std::filesystem::path& path,
                                                          bool replace_stale) {
    auto address = socket_address(path);
    if (!address) {
        return std::unexpected(address.error());
    }
    auto fd = new_socket();
    if (!fd) {
        return std::unexpected(fd.error());
    }
    // Tested whatever replace_stale says, so a folder is reported as EISDIR instead of as a name
    // in use.
    if (is_folder(path)) {
        ::close(*fd);
        return std::unexpected(OsError{EISDIR});
    }
    if (replace_stale) {
        remove_stale_socket(path, *address);
    }
    // Until this succeeds the file at the path is not ours, so a failure closes the descriptor by
    // hand and leaves the path alone.
    if (::bind(*fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        const auto error = last_os_error();
        ::close(*fd);
        return std::unexpected(error);
    }
    // From here the listener owns both file and descriptor, and a failure below removes both.
    LocalListener listener(*fd, path);
    // The mode is set before listen because clients are refused until then, so none gets in under
    // the wider mode bind may have given.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(*fd, listen_backlog) != 0) {
        return std::unexpected(last_os_error());
    }
    return listener;
}

std::expected<std::optional<LocalStream>, OsError>
LocalListener::accept(std::stop_token stop) const {
    while (true) {
        // No deadline applies, so only a client, a stop or an error ends the wait.
        auto ready = wait_for(fd_, POLLIN, stop, LocalStream::Deadline::max());
        if (!ready) {
            return std::unexpected(ready.error());
        }
        if (!*ready) {
            return std::nullopt;
        }
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            return LocalStream(client);
        }
        // ECONNABORTED means a client gave up while queued; that concerns this client alone, so
        // the listener waits for the next.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            return std::unexpected(last_os_error());
        }
    }
}

} // namespace velmor::platform
