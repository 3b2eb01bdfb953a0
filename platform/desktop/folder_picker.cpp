/*
 * Shows a native chooser and hands its outcome to a callback later, from the dialog's response
 * signal. The callback is moved to the heap to outlive the opening call, and the response handler
 * frees it together with the dialog.
 */
#include "platform/desktop/folder_picker.hpp"

#include <gtk/gtk.h>
#include <memory>

namespace velmor::platform::desktop {
namespace {

using Done = std::function<void(std::optional<std::string>)>;

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    std::optional<std::string> chosen;
    // Any other response leaves the result empty, as does an accepted choice for which GTK has no
    // local path.
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = path;
            g_free(path);
        }
    }
    // Drops the reference from creation, only after the path has been read.
    g_object_unref(dialog);
    (*done)(std::move(chosen));
}

} // namespace

void open_file_picker(void* parent, const PickerOptions& options, Done done) {
    const auto action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.c_str(), GTK_WINDOW(parent), action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (!options.start_folder.empty()) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), options.start_folder.c_str());
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace velmor::platform::desktop
