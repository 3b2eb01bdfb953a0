#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace velmor::manager {
class ShellHandle;
}

namespace velmor::services {

inline constexpr std::chrono::milliseconds clipboard_watch_period{900};

// Gives the clipboard's text, or nothing when no text can be read.
using ClipboardReader = std::function<std::optional<std::string>()>;

// Offers the page each newly copied file link (the `clip` event). The first text read
// while the watch is on only primes it; a text is offered once, until another replaces it.
class ClipboardWatch {
  public:
    explicit ClipboardWatch(ClipboardReader read) : read_(std::move(read)) {}

    // One look: nothing is read while the `clip_watch` preference is off.
    void pass(manager::ShellHandle& app);

  private:
    ClipboardReader read_;
    std::optional<std::string> last_;
    bool first_ = true;
};

// Sleeps one period, then looks, until a stop is requested.
void clipboard_watch_thread(manager::ShellHandle& app, std::stop_token stop, ClipboardReader read,
                            std::chrono::milliseconds period = clipboard_watch_period);

// The watch on the desktop clipboard, which is read on the GTK main loop.
std::jthread start_clipboard_watch(manager::ShellHandle& app);

} // namespace velmor::services
