#include "platform/desktop/caret_rest.hpp"

#include <gtk/gtk.h>

namespace velmor::platform::desktop {
namespace {

// A caret that does not blink at all keeps the web view busy, so a resting one blinks once a
// day.
constexpr gint resting_blink_time_ms = 2 * 24 * 60 * 60 * 1000;
// The web view keeps the caret in whichever phase it is, which may be the hidden one, until
// the caret starts again. Taking its focus away and giving it back starts it, shown: the
// focus goes once the web process has learnt the new blink time, and comes back once it has
// seen the focus go (changes closer together are merged into none).
constexpr guint focus_away_after_ms = 250;
constexpr guint focus_back_after_ms = 150;

struct CaretRest {
    GtkSettings* settings = nullptr;
    GtkWidget* view = nullptr;
    guint timeout_seconds = 10;
    gint blink_time_ms = 1200;
    // Running while the caret blinks; input only records its time, and the timer looks at it.
    guint timer = 0;
    gint64 last_input_us = 0;
    bool focus_taken = false;
};

CaretRest& caret() {
    static CaretRest instance;
    return instance;
}

void send_focus(GtkWidget* widget, bool in) {
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = in ? TRUE : FALSE;
    gtk_widget_send_focus_change(widget, event);
    gdk_event_free(event);
}

gboolean give_focus_back(gpointer) {
    auto& state = caret();
    if (state.focus_taken) {
        state.focus_taken = false;
        send_focus(state.view, true);
    }
    return G_SOURCE_REMOVE;
}

gboolean take_focus(gpointer) {
    auto& state = caret();
    const bool resting = state.timer == 0;
    if (resting && gtk_widget_has_focus(state.view) && gtk_widget_get_window(state.view)) {
        state.focus_taken = true;
        send_focus(state.view, false);
        g_timeout_add(focus_back_after_ms, give_focus_back, nullptr);
    }
    return G_SOURCE_REMOVE;
}

gboolean rest_if_idle(gpointer) {
    auto& state = caret();
    const gint64 idle_ms = (g_get_monotonic_time() - state.last_input_us) / 1000;
    const gint64 timeout_ms = gint64{state.timeout_seconds} * 1000;
    if (idle_ms < timeout_ms) {
        state.timer =
            g_timeout_add(static_cast<guint>(timeout_ms - idle_ms), rest_if_idle, nullptr);
        return G_SOURCE_REMOVE;
    }
    state.timer = 0;
    g_object_set(state.settings, "gtk-cursor-blink-time", resting_blink_time_ms, nullptr);
    g_timeout_add(focus_away_after_ms, take_focus, nullptr);
    return G_SOURCE_REMOVE;
}

gboolean wake(GtkWidget*, GdkEvent*, gpointer) {
    auto& state = caret();
    state.last_input_us = g_get_monotonic_time();
    if (state.timer == 0) {
        g_object_set(state.settings, "gtk-cursor-blink-time", state.blink_time_ms, nullptr);
        state.timer = g_timeout_add_seconds(state.timeout_seconds, rest_if_idle, nullptr);
    }
    return FALSE;
}

} // namespace

void rest_caret_when_idle(GtkWidget* window, GtkWidget* view) {
    auto& state = caret();
    state.settings = gtk_widget_get_settings(window);
    state.view = view;
    gboolean blinks = FALSE;
    gint timeout = 0;
    g_object_get(state.settings, "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout,
                 "gtk-cursor-blink-time", &state.blink_time_ms, nullptr);
    if (!blinks || timeout <= 0 || timeout == G_MAXINT) {
        return;
    }
    state.timeout_seconds = static_cast<guint>(timeout);
    g_signal_connect(window, "key-press-event", G_CALLBACK(wake), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(wake), nullptr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(wake), nullptr);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(wake), nullptr);
    wake(window, nullptr, nullptr);
}

} // namespace velmor::platform::desktop
