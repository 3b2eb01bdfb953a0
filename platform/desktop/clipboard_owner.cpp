/*
 * Watches the X11 clipboard for changes of owner and reads its text over a display connection of
 * its own. open() connects, checks for the XFixes extension and creates the window that receives
 * both notifications and answers. changes() drains the event queue without waiting, while
 * read_text() sends a request and waits for its answer within a time limit. Both take events from
 * the same queue and pass them through handle(), so a change that arrives during a read is still
 * counted.
 */
#include "platform/desktop/clipboard_owner.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <glib.h>
#include <poll.h>

namespace velmor::platform::desktop {

struct ClipboardOwner::Connection {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0;
    Atom utf8 = 0;
    Atom incr = 0;
    Atom property = 0;
    int fixes_event_base = 0;
    std::uint64_t changes = 0;

    // Also closes the display when open() gives up halfway, as the Connection is already owned by
    // then.
    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    // The window is never shown; it exists to be named in requests and events. Notifications are
    // selected per window, so each new window must ask for them again.
    void open_window() {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XFixesSelectSelectionInput(display, window, clipboard,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        XFlush(display);
    }

    // An owner whose transfer was given up may still write to the window; a fresh window
    // ends that transfer for good.
    void replace_window() {
        XDestroyWindow(display, window);
        open_window();
    }

    // Counts owner changes; true for the answer to this connection's own request.
    bool handle(const XEvent& event) {
        if (event.type == fixes_event_base + XFixesSelectionNotify) {
            ++changes;
            return false;
        }
        // The window test drops answers addressed to a window that has since been replaced.
        return event.type == SelectionNotify && event.xselection.requestor == window;
    }

    // The property holding the answer (None when the owner refused), or nothing.
    std::optional<Atom> wait_for_answer(std::stop_token stop, std::chrono::milliseconds limit) {
        using namespace std::chrono;
        const auto give_up = steady_clock::now() + limit;
        while (!stop.stop_requested()) {
            // Events may already sit in Xlib's own queue, where poll() on the socket would not see
            // them, so the queue is emptied before each wait.
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (handle(event)) {
                    return event.xselection.property;
                }
            }
            const auto left = duration_cast<milliseconds>(give_up - steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            // Waiting at most 100 ms at a time lets a stop request be noticed even when no event
            // arrives.
            pollfd entry{ConnectionNumber(display), POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), 100)));
        }
        return std::nullopt;
    }

    std::optional<std::string> take_text(std::size_t max_bytes) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length is counted in units of four bytes. Rounding down and adding one asks for at
        // least one byte more than allowed, so text that is too long shows up: a limit of 10 gives
        // 3 units, or 12 bytes.
        const long longs = static_cast<long>(max_bytes / 4 + 1);
        const int status =
            XGetWindowProperty(display, window, property, 0, longs, False, AnyPropertyType, &type,
                               &format, &items, &after, &data);
        // Xlib allocated the data, so XFree must release it on every return path; a null pointer
        // is left alone.
        const std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
        if (status != Success) {
            return std::nullopt;
        }
        if (type == incr) {
            // Sent in pieces, so larger than the owner sends at once: never started.
            replace_window();
            return std::nullopt;
        }
        // This must come after the INCR test, because deleting the property is the signal for an
        // incremental owner to send its first piece.
        XDeleteProperty(display, window, property);
        const std::size_t bytes = items * static_cast<std::size_t>(format) / 8;
        // A missing property has format 0 and is turned away here as well, as is text with bytes
        // left unread.
        if (format != 8 || after > 0 || bytes > max_bytes) {
            return std::nullopt;
        }
        std::string text(reinterpret_cast<const char*>(data), bytes);
        // Cuts the text at the first NUL. Without one, find() gives npos and the minimum keeps the
        // full size.
        text.resize(std::min(text.size(), text.find('\0')));
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
            return std::nullopt;
        }
        return text;
    }
};

ClipboardOwner::ClipboardOwner(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

ClipboardOwner::~ClipboardOwner() = default;

std::unique_ptr<ClipboardOwner> ClipboardOwner::open() {
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(nullptr);
    if (connection->display == nullptr) {
        return nullptr;
    }
    int error_base = 0;
    int major = 0;
    int minor = 0;
    // Besides testing for the extension, this fills in the event base that handle() needs to
    // recognise owner changes.
    if (!XFixesQueryExtension(connection->display, &connection->fixes_event_base, &error_base) ||
        !XFixesQueryVersion(connection->display, &major, &minor)) {
        return nullptr;
    }
    connection->clipboard = XInternAtom(connection->display, "CLIPBOARD", False);
    connection->utf8 = XInternAtom(connection->display, "UTF8_STRING", False);
    connection->incr = XInternAtom(connection->display, "INCR", False);
    connection->property = XInternAtom(connection->display, "VELMOR_CLIPBOARD", False);
    connection->open_window();
    return std::unique_ptr<ClipboardOwner>(new ClipboardOwner(std::move(connection)));
}

// Returns a running total, so a caller detects a change by comparing it with an earlier result.
// Replacing the window does not reset it.
std::uint64_t ClipboardOwner::changes() {
    Connection& connection = *connection_;
    while (XPending(connection.display) > 0) {
        XEvent event;
        XNextEvent(connection.display, &event);
        connection.handle(event);
    }
    return connection.changes;
}

std::optional<std::string> ClipboardOwner::read_text(std::size_t max_bytes, std::stop_token stop,
                                                     std::chrono::milliseconds limit) {
    Connection& connection = *connection_;
    // Asks the clipboard's owner to write its text as UTF-8 into the named property of this
    // window; a SelectionNotify event tells when that is done.
    XConvertSelection(connection.display, connection.clipboard, connection.utf8,
                      connection.property, connection.window, CurrentTime);
    XFlush(connection.display);
    const auto answer = connection.wait_for_answer(stop, limit);
    if (!answer) {
        // A late answer must not land where the next read looks.
        connection.replace_window();
        return std::nullopt;
    }
    // The request was answered with a refusal or there is no owner, so nothing more is due and the
    // window can stay.
    if (*answer == None) {
        return std::nullopt;
    }
    return connection.take_text(max_bytes);
}

} // namespace velmor::platform::desktop
