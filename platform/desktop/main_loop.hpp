#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace velmor::platform::desktop {

// Opens the display and starts the toolkit on the calling thread, which becomes the main
// thread; fails with the cause when no display can be opened.
std::expected<void, std::string> start_toolkit();

// Runs `task` on the main loop after every task posted before it; returns at once. May be
// called from any thread, also before the loop runs.
void post_to_main_loop(std::function<void()> task);

// Runs `task` once on the main loop when `delay` has passed; may be called from any thread.
void run_on_main_loop_after(std::chrono::milliseconds delay, std::function<void()> task);

// Runs the main loop on the main thread until `quit_main_loop`; gives its code.
int run_main_loop();

// From now on SIGTERM, SIGINT and SIGHUP no longer end the process: each calls `on_signal`
// on the main loop instead. Call once, on the main thread.
void on_end_signals(std::function<void()> on_signal);

// Ends the main loop with `code` once the tasks posted before it have run; from any thread.
void quit_main_loop(int code);

} // namespace velmor::platform::desktop
