/*
 * Decides whether this process becomes the instance or passes its start to a running one. Each
 * round first tries the socket, then the data lock and the socket lock, in that order. A held lock
 * with a silent socket means that another start may still be setting up, so the round is repeated
 * until the time runs out.
 */
#include "app/native/services/pipe/single_instance.hpp"

#include "app/native/manager/app_folders.hpp"
#include "app/native/services/pipe/pipe_location.hpp"
#include "platform/folders.hpp"
#include "platform/local_socket.hpp"

#include <cerrno>
#include <thread>

namespace velmor::services {
namespace {

struct InstanceLocks {
    std::optional<platform::InstanceLock> data;
    std::optional<platform::InstanceLock> socket;
    bool held_elsewhere = false; // then neither is held
};

// Takes `path`'s lock: false while another owner holds it; none held when it cannot be made.
bool take_lock(const std::filesystem::path& path, std::optional<platform::InstanceLock>& lock) {
    auto taken = platform::InstanceLock::try_take(path);
    if (taken) {
        lock = std::move(*taken);
    }
    // Only EWOULDBLOCK means another owner. With EACCES, say, this gives true with `lock` empty,
    // and the start goes on without it.
    return taken || taken.error().code != EWOULDBLOCK;
}

InstanceLocks take_instance_locks(const StartPlaces& places) {
    InstanceLocks locks;
    if (places.data_folder && platform::create_private_folder(*places.data_folder)) {
        locks.held_elsewhere = !take_lock(instance_lock_path(*places.data_folder), locks.data);
    }
    if (!locks.held_elsewhere && places.socket) {
        locks.held_elsewhere = !take_lock(pipe_lock_path(*places.socket), locks.socket);
    }
    if (locks.held_elsewhere) {
        // A data lock kept through the pause would make other starts take this waiting process for
        // the instance.
        locks.data.reset();
        locks.socket.reset();
    }
    return locks;
}

} // namespace

bool hand_off(const std::filesystem::path& socket) {
    // The connect alone decides the result; a failed write still counts as handed off.
    auto stream = platform::LocalStream::connect(socket);
    if (!stream) {
        return false;
    }
    (void)stream->write_all(hand_off_line);
    return true;
}

InstanceStart decide_start(HandOffTiming timing) {
    return decide_start(StartPlaces{pipe_socket_path(), manager::app_data_dir()}, timing);
}

InstanceStart decide_start(const StartPlaces& places, HandOffTiming timing) {
    const auto give_up_at = std::chrono::steady_clock::now() + timing.give_up_after;
    while (true) {
        if (places.socket && hand_off(*places.socket)) {
            return InstanceStart{StartPath::handed_off, places.socket, std::nullopt, std::nullopt};
        }
        auto locks = take_instance_locks(places);
        if (!locks.held_elsewhere) {
            return InstanceStart{StartPath::run, places.socket, std::move(locks.data),
                                 std::move(locks.socket)};
        }
        // Checked after a full round, so even a zero limit gets one try. With the defaults, 15000
        // / 150 allows about 100 rounds.
        if (!places.socket || std::chrono::steady_clock::now() >= give_up_at) {
            return InstanceStart{StartPath::no_answer, places.socket, std::nullopt, std::nullopt};
        }
        std::this_thread::sleep_for(timing.retry_every);
    }
}

} // namespace velmor::services
