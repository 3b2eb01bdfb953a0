#include "platform/desktop/clipboard_owner.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <glib.h>
#include <poll.h>

namespace velmor::platform::desktop {
namespace {

// One property as read: its type and format, its whole size in bytes, and no more of its
// bytes than were asked for.
struct Property {
    Atom type = None;
    int format = 0;
    std::size_t size = 0;
    std::string kept;
};

std::optional<std::string> checked_text(std::string text) {
    text.resize(std::min(text.size(), text.find('\0')));
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return std::nullopt;
    }
    return text;
}

} // namespace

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

    // Property changes are selected from the start, as an owner may send in pieces.
    void open_window() {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, window, PropertyChangeMask);
        XFixesSelectSelectionInput(display, window, clipboard,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        XFlush(display);
    }

    // An owner that stopped answering may still write to the window later; a fresh window
    // keeps that away from the next read.
    void replace_window() {
        XDestroyWindow(display, window);
        open_window();
    }

    void count(const XEvent& event) {
        if (event.type == fixes_event_base + XFixesSelectionNotify) {
            ++changes;
        }
    }

    bool is_answer(const XEvent& event) const {
        return event.type == SelectionNotify && event.xselection.requestor == window;
    }

    bool is_new_piece(const XEvent& event) const {
        return event.type == PropertyNotify && event.xproperty.window == window &&
               event.xproperty.atom == property && event.xproperty.state == PropertyNewValue;
    }

    // The first event that `wanted` accepts, counting owner changes on the way; nothing when
    // none comes within `limit` or a stop is requested.
    template <typename Wanted>
    std::optional<XEvent> wait_for(Wanted wanted, std::stop_token stop,
                                   std::chrono::milliseconds limit) {
        using namespace std::chrono;
        const auto give_up = steady_clock::now() + limit;
        while (!stop.stop_requested()) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                count(event);
                if (wanted(event)) {
                    return event;
                }
            }
            const auto left = duration_cast<milliseconds>(give_up - steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd entry{ConnectionNumber(display), POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), 100)));
        }
        return std::nullopt;
    }

    // Reads the property and deletes it, which also asks an owner sending in pieces for the
    // next one. Keeps at most `keep` of its bytes.
    std::optional<Property> take_property(std::size_t keep) {
        Property read;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const long longs = static_cast<long>(keep / 4 + 1);
        const int status =
            XGetWindowProperty(display, window, property, 0, longs, True, AnyPropertyType,
                               &read.type, &read.format, &items, &after, &data);
        const std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
        if (after > 0 || status != Success) {
            XDeleteProperty(display, window, property);
        }
        XFlush(display);
        if (status != Success) {
            return std::nullopt;
        }
        const std::size_t bytes = items * static_cast<std::size_t>(read.format) / 8;
        read.size = bytes + after;
        if (read.format == 8) {
            read.kept.assign(reinterpret_cast<const char*>(data), std::min(bytes, keep));
        }
        return read;
    }

    // Takes every piece until the empty one that ends the transfer, keeping none past
    // `max_bytes`, so that the owner is free again for other programs.
    std::optional<std::string> take_pieces(std::size_t max_bytes, std::stop_token stop,
                                           std::chrono::milliseconds limit) {
        std::string text;
        std::size_t total = 0;
        bool all_text = true;
        for (;;) {
            if (!wait_for([this](const XEvent& event) { return is_new_piece(event); }, stop,
                          limit)) {
                replace_window();
                return std::nullopt;
            }
            const auto piece = take_property(max_bytes - std::min(total, max_bytes));
            if (!piece) {
                replace_window();
                return std::nullopt;
            }
            if (piece->size == 0) {
                break;
            }
            total += piece->size;
            all_text = all_text && piece->format == 8;
            text += piece->kept;
        }
        if (!all_text || total > max_bytes) {
            return std::nullopt;
        }
        return checked_text(std::move(text));
    }

    std::optional<std::string> take_text(std::size_t max_bytes, std::stop_token stop,
                                         std::chrono::milliseconds limit) {
        const auto answer = take_property(max_bytes);
        if (!answer) {
            return std::nullopt;
        }
        if (answer->type == incr) {
            return take_pieces(max_bytes, stop, limit);
        }
        if (answer->format != 8 || answer->size > max_bytes) {
            return std::nullopt;
        }
        return checked_text(answer->kept);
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

std::uint64_t ClipboardOwner::changes() {
    Connection& connection = *connection_;
    while (XPending(connection.display) > 0) {
        XEvent event;
        XNextEvent(connection.display, &event);
        connection.count(event);
    }
    return connection.changes;
}

std::optional<std::string> ClipboardOwner::read_text(std::size_t max_bytes, std::stop_token stop,
                                                     std::chrono::milliseconds limit) {
    Connection& connection = *connection_;
    XConvertSelection(connection.display, connection.clipboard, connection.utf8,
                      connection.property, connection.window, CurrentTime);
    XFlush(connection.display);
    const auto answer = connection.wait_for(
        [&connection](const XEvent& event) { return connection.is_answer(event); }, stop, limit);
    if (!answer) {
        // A late answer must not land where the next read looks.
        connection.replace_window();
        return std::nullopt;
    }
    if (answer->xselection.property == None) {
        return std::nullopt;
    }
    return connection.take_text(max_bytes, stop, limit);
}

} // namespace velmor::platform::desktop
