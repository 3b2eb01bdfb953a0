#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

namespace velmor::platform {

// How long a read waits for the main loop and the clipboard's owner.
inline constexpr std::chrono::milliseconds clipboard_read_limit{3000};

// The text on the desktop clipboard, up to its first NUL. The read runs on the GTK main
// loop (the default main context), so it may be asked from any other thread; it gives
// nothing when the clipboard holds no text, the text is not UTF-8, no display is open or
// the loop does not answer within `limit` or before a stop is requested. Never call it on
// the main loop's own thread.
std::optional<std::string>
read_clipboard_text(std::stop_token stop = {},
                    std::chrono::milliseconds limit = clipboard_read_limit);

} // namespace velmor::platform
