#pragma once

#include "platform/os_error.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

namespace velmor::platform {

// Why a local socket could not be opened.
enum class ConnectProblem {
    missing, // no socket at the path, or nobody listens on it
    busy,    // the listener's queue of waiting clients is full
    other,
};

struct ConnectError {
    ConnectProblem problem = ConnectProblem::other;
    OsError error;
};

// A connected local stream socket whose peer runs as this user; closed when the owner ends.
class LocalConnection {
  public:
    LocalConnection(LocalConnection&& other) noexcept;
    LocalConnection& operator=(LocalConnection&& other) noexcept;
    LocalConnection(const LocalConnection&) = delete;
    LocalConnection& operator=(const LocalConnection&) = delete;
    ~LocalConnection();

    // Connects without waiting for room in the listener's queue. A peer that runs as
    // another user is refused with "permission denied".
    static std::expected<LocalConnection, ConnectError> open(const std::filesystem::path& path);

    // Sends all of `data`; ETIMEDOUT when the peer has not taken it all before `deadline`.
    std::expected<void, OsError> write_all(std::string_view data,
                                           std::chrono::steady_clock::time_point deadline) const;
    // Waits for data and reads what is there, up to the buffer's size; 0 at the end.
    // ETIMEDOUT when nothing came before `deadline`.
    std::expected<std::size_t, OsError>
    read_some(std::span<char> buffer, std::chrono::steady_clock::time_point deadline =
                                          std::chrono::steady_clock::time_point::max()) const;

    void close();

  private:
    explicit LocalConnection(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The folder of the user's sockets: an absolute $XDG_RUNTIME_DIR, else the private folder
// /tmp/<program>-<user id>. Nothing is created here.
std::filesystem::path user_socket_folder(std::string_view program);

} // namespace velmor::platform
