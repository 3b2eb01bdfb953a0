/*
 * Turns GTK's callback-style clipboard request into a blocking call: the asking thread queues an
 * idle callback and sleeps on a condition variable, while the main loop requests the text and
 * stores the answer under the mutex. Both sides share the state by shared_ptr, so an answer that
 * comes after the asker gave up still has somewhere to go.
 */
#include "platform/desktop/clipboard_text.hpp"

#include <condition_variable>
#include <cstring>
#include <gtk/gtk.h>
#include <memory>
#include <mutex>

namespace velmor::platform {
namespace {

// One read in flight, shared by the asking thread and the main loop.
struct PendingRead {
    std::mutex mutex;
    std::condition_variable_any answered;
    bool done = false;
    std::optional<std::string> text;

    void finish(std::optional<std::string> value) {
        std::scoped_lock lock(mutex);
        text = std::move(value);
        done = true;
        answered.notify_all();
    }
};

using PendingHandle = std::shared_ptr<PendingRead>;

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
    // Takes back the heap-held handle of this request, so that it is freed on both paths.
    std::unique_ptr<PendingHandle> pending(static_cast<PendingHandle*>(data));
    if (text == nullptr || !g_utf8_validate(text, -1, nullptr)) {
        (*pending)->finish(std::nullopt);
        return;
    }
    (*pending)->finish(std::string(text, std::strlen(text)));
}

gboolean request_text(gpointer data) {
    if (gdk_display_get_default() == nullptr) {
        std::unique_ptr<PendingHandle> pending(static_cast<PendingHandle*>(data));
        (*pending)->finish(std::nullopt);
        return G_SOURCE_REMOVE;
    }
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_text, data);
    return G_SOURCE_REMOVE;
}

} // namespace

std::optional<std::string> read_clipboard_text(std::stop_token stop,
                                               std::chrono::milliseconds limit) {
    auto pending = std::make_shared<PendingRead>();
    g_idle_add(request_text, new PendingHandle(pending));
    std::unique_lock lock(pending->mutex);
    // Gives the predicate's value, so an answer stored before the wait began, or just as the limit
    // passed, is still returned.
    if (!pending->answered.wait_for(lock, stop, limit, [&] { return pending->done; })) {
        return std::nullopt;
    }
    return std::move(pending->text);
}

} // namespace velmor::platform
