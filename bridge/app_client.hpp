#pragma once

#include "bridge/json_text.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace velmor::bridge {

// Time allowed per message for reaching the program, and the pause between attempts.
inline constexpr std::chrono::milliseconds CONNECT_DEADLINE{15'000};
inline constexpr std::chrono::milliseconds RETRY_PAUSE{150};
// Time allowed for writing the request and reading the program's reply.
inline constexpr std::chrono::milliseconds REPLY_DEADLINE{30'000};
// The buffer through which the reply line is read.
inline constexpr std::size_t reply_read_buffer = 8192;

struct AppClientSettings {
    std::filesystem::path socket;
    // The program to start when the socket is missing, or why it cannot be named.
    std::expected<std::filesystem::path, std::string> program;
    std::chrono::milliseconds deadline = CONNECT_DEADLINE;
    std::chrono::milliseconds retry_pause = RETRY_PAUSE;
    std::chrono::milliseconds reply_deadline = REPLY_DEADLINE; // on the system's clock
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
    std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds span) {
        std::this_thread::sleep_for(span);
    };
};

// Sends one request line to the running program, starting it at most once when its
// socket is missing, and gives the parsed reply line, or the error's text (a reply that
// does not come in time is the error `reply_timed_out`).
std::expected<Json, std::string> forward_to_app(const Json& request,
                                                const AppClientSettings& settings);

} // namespace velmor::bridge
