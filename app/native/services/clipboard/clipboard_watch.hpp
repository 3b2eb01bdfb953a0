#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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
// Far longer than any link (at most 4,096 bytes): longer texts are not fetched whole.
inline constexpr std::size_t clipboard_text_limit = 64 * 1024;

// The clipboard as the watch sees it.
struct ClipboardSource {
    // How often the clipboard's owner has changed so far; cheap, never waits.
    std::function<std::uint64_t()> owner_changes;
    // The clipboard's text, or nothing when no text (of at most the limit) can be read.
    std::function<std::optional<std::string>()> read;
};

// Offers the page each newly copied file link (the `clip` event). The clipboard is read
// only when its owner has changed since the last read. The first text read while the watch
// is on only primes it; a text is offered once, until another replaces it.
class ClipboardWatch {
  public:
    explicit ClipboardWatch(ClipboardSource source) : source_(std::move(source)) {}

    // One look: nothing is read while the `clip_watch` preference is off.
    void pass(manager::ShellHandle& app);

  private:
    ClipboardSource source_;
    std::optional<std::uint64_t> seen_changes_;
    std::optional<std::string> last_;
    bool first_ = true;
};

// Sleeps one period, then looks, until a stop is requested.
void clipboard_watch_thread(manager::ShellHandle& app, std::stop_token stop, ClipboardSource source,
                            std::chrono::milliseconds period = clipboard_watch_period);

// The watch on the desktop clipboard, over an X connection of its own; without an X
// display it does nothing.
std::jthread start_clipboard_watch(manager::ShellHandle& app);

} // namespace velmor::services
