#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace velmor::platform::desktop {

// How long a read waits for the clipboard's owner to answer or to send its next piece.
inline constexpr std::chrono::milliseconds clipboard_read_limit{3000};

// The desktop clipboard as seen by a watcher: over an X connection of its own, used by one
// thread only and never by the GTK main loop. It counts the changes of the clipboard's owner,
// so that the text is read only after someone has copied something.
class ClipboardOwner {
  public:
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;
    ~ClipboardOwner();

    // None when no X display can be opened or it cannot tell owner changes.
    static std::unique_ptr<ClipboardOwner> open();

    // How often the owner has changed since this object was opened; never waits.
    std::uint64_t changes();

    // The clipboard's text up to its first NUL. Nothing when it holds no text, the text is
    // not UTF-8 or longer than `max_bytes`, or the owner does not answer (or send its next
    // piece) within `limit` or before a stop is requested. A text sent in pieces is taken
    // to its end, keeping nothing past `max_bytes`, so that the owner is free for others.
    std::optional<std::string> read_text(std::size_t max_bytes, std::stop_token stop = {},
                                         std::chrono::milliseconds limit = clipboard_read_limit);

  private:
    struct Connection;
    explicit ClipboardOwner(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

} // namespace velmor::platform::desktop
