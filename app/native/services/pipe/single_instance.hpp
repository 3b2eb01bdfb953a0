#pragma once

#include "platform/instance_lock.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::services {

// The show request that a second start sends to the running instance (16 bytes).
inline constexpr std::string_view hand_off_line = "{\"type\":\"show\"}\n";

inline constexpr std::chrono::milliseconds hand_off_retry_interval{150};
inline constexpr std::chrono::milliseconds hand_off_give_up_after{15'000};

// How a start waits for an instance that holds the lock but does not answer yet.
struct HandOffTiming {
    std::chrono::milliseconds retry_every = hand_off_retry_interval;
    std::chrono::milliseconds give_up_after = hand_off_give_up_after;
};

// Told to the user when a running instance holds the lock but never takes the hand-off.
inline constexpr std::string_view no_answer_message =
    "تعذّر تشغيل Velmor: نسخة أخرى منه تعمل ولا تستجيب. أغلقها ثم شغّل Velmor من جديد";

enum class StartPath {
    run,        // this process is the instance
    handed_off, // the running instance was told to show itself; end with 0
    no_answer,  // an instance holds the lock but never answered; end as a failed start
};

// The places a start looks at, each of which may have none.
struct StartPlaces {
    // The user's bridge socket.
    std::expected<std::filesystem::path, std::string> socket;
    // The folder of the download list and preferences.
    std::expected<std::filesystem::path, std::string> data_folder;
};

// What this start of the program does.
struct InstanceStart {
    StartPath path = StartPath::run;
    // The user's bridge socket, or why it has no place.
    std::expected<std::filesystem::path, std::string> socket;
    // Held for the life of the process by the instance: the lock in the data folder keeps a
    // second instance off the same list whatever happens to the socket's folder; the lock
    // beside the socket makes the instance the owner of the socket's name.
    std::optional<platform::InstanceLock> data_lock;
    std::optional<platform::InstanceLock> socket_lock;
};

// The start decision: hand off to a running instance, else take the instance locks; while
// another process holds one of them and does not answer, both are tried again every
// `retry_every` until `give_up_after` (at once when there is no socket to answer on). A lock
// that cannot be made (its folder unusable) is done without.
InstanceStart decide_start(HandOffTiming timing = {});
InstanceStart decide_start(const StartPlaces& places, HandOffTiming timing = {});

// Connects to `socket`, writes the hand-off line and closes without reading; false when
// nothing answered the connect.
bool hand_off(const std::filesystem::path& socket);

} // namespace velmor::services
