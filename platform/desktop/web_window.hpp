#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::platform::desktop {

// One answer of the page server.
struct PageResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct WebWindowOptions {
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    // The page's origin is <scheme>://<host>; the window opens <origin><start_path>.
    std::string scheme;
    std::string host;
    std::string start_path;
    // Injected into the top frame of every page of the origin before its own scripts.
    std::string user_script;
    // The page posts its messages to window.webkit.messageHandlers.<message_handler>.
    std::string message_handler;
    bool developer_tools = false;
    // An encoded image (PNG) for the window's icon; none leaves the toolkit's default.
    std::optional<std::string> icon;
};

// Sends one answer back to the page's pending message; callable once, from any thread.
using MessageAnswer = std::function<void(std::string answer)>;

// The program's window with its web view, serving only its own origin. Every member is
// called on the main thread, and every handler is called there.
class WebWindow {
  public:
    // A path of the origin (as requested, e.g. "/index.html") to its answer.
    using PageServer = std::function<PageResponse(std::string_view path)>;
    // One text message from the page of the origin, with the means to answer it.
    using MessageHandler = std::function<void(std::string message, MessageAnswer answer)>;
    // The window's close button; the window stays open.
    using CloseHandler = std::function<void()>;
    // The page's web process died: nothing run in the page arrives until the page that is
    // loaded again in its place has started.
    using PageLostHandler = std::function<void()>;

    static std::unique_ptr<WebWindow> create(const WebWindowOptions& options, PageServer server,
                                             MessageHandler on_message, CloseHandler on_close,
                                             PageLostHandler on_page_lost);

    virtual ~WebWindow() = default;

    // Un-minimises, shows and focuses the window.
    virtual void bring_forward() = 0;
    virtual void hide() = 0;
    // Runs a script in the page, after every script run before it.
    virtual void run_script(const std::string& script) = 0;

    // The native window, for dialogs made modal to it.
    virtual void* native_window() = 0;
};

} // namespace velmor::platform::desktop
