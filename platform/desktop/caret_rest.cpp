#include "platform/desktop/caret_rest.hpp"

#include <gtk/gtk.h>

namespace velmor::platform::desktop {
namespace {

struct CaretRest {
    GtkSettings* settings = nullptr;
    guint timeout_seconds = 10;
    guint timer = 0;
};

CaretRest& caret() {
    static CaretRest instance;
    return instance;
}

gboolean rest(gpointer) {
    auto& state = caret();
    state.timer = 0;
    g_object_set(state.settings, "gtk-cursor-blink", FALSE, nullptr);
    return G_SOURCE_REMOVE;
}

gboolean wake(GtkWidget*, GdkEvent*, gpointer) {
    auto& state = caret();
    if (state.timer != 0) {
        g_source_remove(state.timer);
    } else {
        g_object_set(state.settings, "gtk-cursor-blink", TRUE, nullptr);
    }
    state.timer = g_timeout_add_seconds(state.timeout_seconds, rest, nullptr);
    return FALSE;
}

} // namespace

void rest_caret_when_idle(GtkWidget* window, GtkWidget* view) {
    auto& state = caret();
    state.settings = gtk_widget_get_settings(window);
    gboolean blinks = FALSE;
    gint timeout = 0;
    g_object_get(state.settings, "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout,
                 nullptr);
    if (!blinks || timeout <= 0 || timeout == G_MAXINT) {
        return;
    }
    state.timeout_seconds = static_cast<guint>(timeout);
    g_signal_connect(window, "key-press-event", G_CALLBACK(wake), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(wake), nullptr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(wake), nullptr);
    wake(window, nullptr, nullptr);
}

} // namespace velmor::platform::desktop
