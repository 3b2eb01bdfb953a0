/* A bare WebKitGTK window showing one static page: the floor that the program's start-up
 * paint, memory and CPU are compared against. Built with WebKitGTK's defaults. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

/* The styles are inline and the page names no script, image or other file, so showing it needs no
   further loads. */
static const char page[] =
    "<!doctype html><html lang=\"ar\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
    "<style>body{margin:0;font:14px sans-serif;background:#f4f5f8;color:#1d2330}"
    "header{background:#fff;padding:16px 24px;border-bottom:1px solid #dde}"
    "main{padding:24px}.row{background:#fff;border-radius:8px;margin:0 0 10px;padding:12px}"
    ".bar{height:6px;background:#e3e6ee;border-radius:3px;margin-top:8px}"
    ".bar i{display:block;width:40%;height:6px;background:#3b6cf6;border-radius:3px}"
    "</style></head><body><header><h1>مدير التحميل</h1></header><main>"
    "<div class=\"row\">ملف تجريبي.zip<div class=\"bar\"><i></i></div></div>"
    "<div class=\"row\">فيديو.mp4<div class=\"bar\"><i></i></div></div>"
    "</main></body></html>";

/* Ending the main loop lets `main` return. TRUE marks the event as handled, which keeps GTK's
   default handler from destroying the window. */
static gboolean quit(GtkWidget* window, GdkEvent* event, gpointer data) {
    (void)window;
    (void)event;
    (void)data;
    gtk_main_quit();
    return TRUE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare-webkit");
    /* The same default size as the program's main window, so both have an equal area to paint. */
    gtk_window_set_default_size(GTK_WINDOW(window), 1060, 700);
    GtkWidget* view = webkit_web_view_new();
    /* The container takes over the new view's floating reference, so there is nothing to release
       here. */
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "delete-event", G_CALLBACK(quit), NULL);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
    /* Shows the view along with the window; showing the window alone would leave its child hidden. */
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
