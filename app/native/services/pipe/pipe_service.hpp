#pragma once

#include "app/native/manager/shell_handle.hpp"
#include "app/native/services/pipe/pipe_lines.hpp"
#include "app/native/services/pipe/single_instance.hpp"
#include "platform/local_socket.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <list>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>

namespace velmor::services {

// The bridge socket's service: one thread accepts clients of this user (others are closed
// unanswered), one thread serves each connection, at most `max_connections_at_once` at a
// time; further clients wait to be accepted. Runs until the object ends, which stops and
// joins every thread and removes the socket file; the shell handle must outlive it.
class PipeService {
  public:
    static constexpr std::chrono::milliseconds accept_retry_pause{100};
    static constexpr std::ptrdiff_t max_connections_at_once = 8;

    // Binds `socket` and starts serving. `owns_socket_name` (the socket's lock is held)
    // lets a socket file left by a crashed instance be replaced. A connection whose next
    // line, or the taking of a reply, lasts longer than `time_limit` is closed. The error
    // reads "تعذّر إنشاء أنبوب الجسر: " and the system's text.
    static std::expected<std::unique_ptr<PipeService>, std::string>
    start(manager::ShellHandle& shell, const std::filesystem::path& socket, bool owns_socket_name,
          std::chrono::milliseconds time_limit = line_time_limit);

    PipeService(const PipeService&) = delete;
    PipeService& operator=(const PipeService&) = delete;
    ~PipeService() = default;

  private:
    struct Connection {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    PipeService(manager::ShellHandle& shell, platform::LocalListener listener,
                std::chrono::milliseconds time_limit);
    void accept_loop(std::stop_token stop);
    bool wait_for_free_slot(const std::stop_token& stop);
    void serve(platform::LocalStream client);
    void forget_finished_connections();

    manager::ShellHandle& shell_;
    platform::LocalListener listener_;
    std::chrono::milliseconds time_limit_;
    std::counting_semaphore<max_connections_at_once> free_slots_{max_connections_at_once};
    std::list<Connection> connections_; // touched by the accepting thread only
    std::jthread acceptor_;             // last, so that it stops first
};

// The setup step's start of the service on this start's socket. A service that cannot be
// started writes its error and a line feed to standard error and gives none.
std::unique_ptr<PipeService> start_pipe_service(manager::ShellHandle& shell,
                                                const InstanceStart& start);

} // namespace velmor::services
