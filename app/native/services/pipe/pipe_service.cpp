/*
 * Accepts local clients on the bridge socket and gives each one a thread of its own. The accepting
 * thread takes a slot before each accept, and the slot travels with the connection until its
 * thread ends or the client is turned away. Finished threads are joined by the accepting thread
 * when the next client arrives, or at the latest when the service is destroyed.
 */
#include "app/native/services/pipe/pipe_service.hpp"

#include "app/native/services/pipe/pipe_connection.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <system_error>

namespace velmor::services {
namespace {

std::string creation_failure(std::string_view cause) {
    return fmt::format("تعذّر إنشاء أنبوب الجسر: {}", cause);
}

bool from_this_user(const platform::LocalStream& client) {
    // A peer whose user id cannot be read counts as a stranger.
    auto peer = client.peer_user_id();
    return peer && *peer == platform::current_user_id();
}

} // namespace

std::expected<std::unique_ptr<PipeService>, std::string>
PipeService::start(manager::ShellHandle& shell, const std::filesystem::path& socket,
                   bool owns_socket_name, std::chrono::milliseconds time_limit) {
    auto listener = platform::LocalListener::bind(socket, owns_socket_name);
    if (!listener) {
        return std::unexpected(creation_failure(listener.error().text()));
    }
    return std::unique_ptr<PipeService>(new PipeService(shell, std::move(*listener), time_limit));
}

// The accepting thread uses the other members at once, so it must be initialized after them.
PipeService::PipeService(manager::ShellHandle& shell, platform::LocalListener listener,
                         std::chrono::milliseconds time_limit)
    : shell_(shell), listener_(std::move(listener)), time_limit_(time_limit),
      acceptor_([this](std::stop_token stop) { accept_loop(std::move(stop)); }) {}

bool PipeService::wait_for_free_slot(const std::stop_token& stop) {
    // The semaphore knows nothing of the stop token, so the wait wakes every 100 ms to look at it.
    while (!free_slots_.try_acquire_for(accept_retry_pause)) {
        if (stop.stop_requested()) {
            return false;
        }
    }
    return true;
}

void PipeService::accept_loop(std::stop_token stop) {
    while (wait_for_free_slot(stop)) {
        auto client = listener_.accept(stop);
        if (!client) {
            // Without this, eight failed accepts would use up every slot and the loop would wait
            // forever.
            free_slots_.release();
            std::this_thread::sleep_for(accept_retry_pause);
            continue;
        }
        // Neither an error nor a client ends the loop; the slot can stay taken, since no other
        // thread waits for one.
        if (!*client) {
            return;
        }
        forget_finished_connections();
        if (from_this_user(**client)) {
            serve(std::move(**client)); // the connection gives its slot back when it ends
        } else {
            free_slots_.release();
        }
    }
}

void PipeService::serve(platform::LocalStream client) {
    // Shared because the thread may finish before its list entry exists.
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::jthread thread([this, client = std::move(client), done](std::stop_token stop) {
            serve_pipe_connection(shell_, client, std::move(stop), time_limit_);
            *done = true;
            // Released after the flag is set, so whoever takes this slot finds the entry removable
            // and the list stays within eight.
            free_slots_.release();
        });
        connections_.push_back({std::move(thread), std::move(done)});
    } catch (const std::system_error&) {
        // No thread for this client: its connection closes unanswered.
        free_slots_.release();
    }
}

void PipeService::forget_finished_connections() {
    // Erasing an entry joins its thread, so threads still serving must be left alone or accepting
    // would stall.
    connections_.remove_if([](const Connection& connection) { return connection.done->load(); });
}

std::unique_ptr<PipeService> start_pipe_service(manager::ShellHandle& shell,
                                                const InstanceStart& start) {
    if (!start.socket) {
        fmt::print(stderr, "{}\n", creation_failure(start.socket.error()));
        return nullptr;
    }
    auto service = PipeService::start(shell, *start.socket, start.socket_lock.has_value());
    if (!service) {
        fmt::print(stderr, "{}\n", service.error());
        return nullptr;
    }
    return std::move(*service);
}

} // namespace velmor::services
