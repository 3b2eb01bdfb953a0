/*
 * Decides whether this process becomes the instance or passes its start to one already running.
 * Each round tries the socket first and the lock second, and the lock's result tells a free place
 * from one that is held and from a lock that cannot be used.
 */
#include "app/native/services/pipe/single_instance.hpp"

#include "app/native/services/pipe/pipe_location.hpp"
#include "platform/local_socket.hpp"

#include <cerrno>
#include <thread>

namespace velmor::services {

bool hand_off(const std::filesystem::path& socket) {
    auto stream = platform::LocalStream::connect(socket);
    if (!stream) {
        return false;
    }
    (void)stream->write_all(hand_off_line);
    return true;
}

InstanceStart decide_start(HandOffTiming timing) {
    auto socket = pipe_socket_path();
    if (!socket) {
        // The error travels on in the socket member, and start_pipe_service() prints it later.
        return InstanceStart{StartPath::run, std::move(socket), std::nullopt};
    }
    return decide_start(*socket, timing);
}

InstanceStart decide_start(const std::filesystem::path& socket, HandOffTiming timing) {
    const auto give_up_at = std::chrono::steady_clock::now() + timing.give_up_after;
    while (true) {
        if (hand_off(socket)) {
            return InstanceStart{StartPath::handed_off, socket, std::nullopt};
        }
        auto lock = platform::InstanceLock::try_take(pipe_lock_path(socket));
        if (lock) {
            return InstanceStart{StartPath::run, socket, std::move(*lock)};
        }
        // Only a lock held elsewhere is worth another round; other errors end the waiting at once.
        if (lock.error().code != EWOULDBLOCK) {
            return InstanceStart{StartPath::run, socket, std::nullopt};
        }
        // Checked after both attempts, so a give_up_after of 0 still allows one full round.
        if (std::chrono::steady_clock::now() >= give_up_at) {
            return InstanceStart{StartPath::no_answer, socket, std::nullopt};
        }
        std::this_thread::sleep_for(timing.retry_every);
    }
}

} // namespace velmor::services
