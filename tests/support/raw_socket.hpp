/*
 * Offers blocking helpers for Unix-domain stream sockets: building an address from a path, leaving
 * an unserved socket file behind, and a client that sends and reads. The client's constructor does
 * not throw when connecting fails, so callers ask connected() before they go on. For a server that
 * answers only at end of input, the order is send_all, end_input, read_to_end.
 */
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmor::testing {

inline sockaddr_un local_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The last byte of the zeroed array is left alone, so the path stays null-terminated.
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

// Leaves a socket file with nobody listening behind, as a process that crashed does.
inline bool leave_stale_socket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = local_address(path);
    // bind creates the socket file and closing the descriptor does not remove it. Without a listen
    // call, later connects are refused.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// A plain blocking client, for what the program's own socket type does not offer.
class RawClient {
  public:
    explicit RawClient(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        const auto address = local_address(path);
        connected_ =
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    bool send_all(std::string_view data) const {
        while (!data.empty()) {
            const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    // Shuts only the sending half, so the reply can still be read.
    void end_input() const { ::shutdown(fd_, SHUT_WR); }

    // Everything the other end sends until it closes.
    std::string read_to_end() const {
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        // Zero means the peer closed and a negative value an error; either way the text received
        // so far is returned.
        while ((got = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

  private:
    int fd_;
    bool connected_ = false;
};

} // namespace velmor::testing
