#pragma once

#include "platform/os_error.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>

namespace velmor::platform {

// The user id of this process.
unsigned current_user_id();

// One end of a connected local stream socket, closed when the owner ends. Waits notice a
// stop request within about 100 ms and then fail with ECANCELED; a wait still going at its
// deadline fails with ETIMEDOUT.
class LocalStream {
  public:
    using Deadline = std::chrono::steady_clock::time_point;

    LocalStream() = default;
    LocalStream(LocalStream&& other) noexcept;
    LocalStream& operator=(LocalStream&& other) noexcept;
    LocalStream(const LocalStream&) = delete;
    LocalStream& operator=(const LocalStream&) = delete;
    ~LocalStream();

    // Connects to the socket file at `path`; fails at once when nothing listens there or
    // the listener has too many clients waiting.
    static std::expected<LocalStream, OsError> connect(const std::filesystem::path& path);

    bool is_open() const { return fd_ >= 0; }

    // Waits for data and reads what is there; 0 at the end of input.
    std::expected<std::size_t, OsError> read_some(std::span<char> buffer, std::stop_token stop = {},
                                                  Deadline deadline = Deadline::max()) const;
    // Writes all of `data`; a peer that has gone away is an error, never a signal.
    std::expected<void, OsError> write_all(std::string_view data, std::stop_token stop = {},
                                           Deadline deadline = Deadline::max()) const;

    // The user id of the process at the other end, as it was when it connected.
    std::expected<unsigned, OsError> peer_user_id() const;

    void close();

  private:
    friend class LocalListener;
    explicit LocalStream(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A listening local stream socket bound to a file of mode 0600. The file is removed when
// the owner ends.
class LocalListener {
  public:
    LocalListener() = default;
    LocalListener(LocalListener&& other) noexcept;
    LocalListener& operator=(LocalListener&& other) noexcept;
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;
    ~LocalListener();

    // Binds `path`. With `replace_stale`, a socket file that nobody listens on, or a file
    // that is no socket, is removed first (only the owner of the name may do that); a live
    // socket there makes the bind fail, as does any file without it, and a folder there
    // fails it with EISDIR.
    static std::expected<LocalListener, OsError> bind(const std::filesystem::path& path,
                                                      bool replace_stale);

    // Waits for the next client; none when a stop was requested.
    std::expected<std::optional<LocalStream>, OsError> accept(std::stop_token stop) const;

    const std::filesystem::path& path() const { return path_; }

  private:
    LocalListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    void close();

    int fd_ = -1;
    std::filesystem::path path_;
};

} // namespace velmor::platform
