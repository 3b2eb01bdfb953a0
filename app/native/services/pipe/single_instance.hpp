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

// What this start of the program does.
struct InstanceStart {
    StartPath path = StartPath::run;
    // The user's bridge socket, or why it has no place.
    std::expected<std::filesystem::path, std::string> socket;
    // Held for the life of the process by the instance; it owns the socket and data folder.
    std::optional<platform::InstanceLock> lock;
};

// The start decision: hand off to a running instance, else take the instance lock; while
// another process holds the lock and does not answer, both are tried again every
// `retry_every` until `give_up_after`. A start that cannot reach the socket's folder or
// create the lock file goes on as the instance without the lock.
InstanceStart decide_start(HandOffTiming timing = {});
InstanceStart decide_start(const std::filesystem::path& socket, HandOffTiming timing = {});

// Connects to `socket`, writes the hand-off line and closes without reading; false when
// nothing answered the connect.
bool hand_off(const std::filesystem::path& socket);

} // namespace velmor::services
