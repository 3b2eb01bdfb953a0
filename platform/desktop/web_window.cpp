/*
 * Shows a GTK window around a WebKit view whose pages come from the program itself through a
 * custom URI scheme. The constructor registers the scheme, prepares scripts and settings, builds
 * the view and the window, and then starts the first load. After that WebKit and GTK call the
 * static handlers, which find the window through their user-data pointer: requests go to the page
 * server, and messages go to the program, whose answers return through the main loop. When the web
 * process dies, a timer loads the start address again after a growing wait.
 */
#include "platform/desktop/web_window.hpp"

#include "platform/desktop/caret_rest.hpp"
#include "platform/desktop/main_loop.hpp"
#include "platform/desktop/reload_backoff.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velmor::platform::desktop {
namespace {

// WebKit, GTK and the reload timer hold a plain pointer to this object, so it must stay at one
// address for as long as they can call it.
class GtkWebWindow final : public WebWindow {
  public:
    GtkWebWindow(const WebWindowOptions& options, PageServer server, MessageHandler on_message,
                 CloseHandler on_close, PageLostHandler on_page_lost);
    ~GtkWebWindow() override;

    void bring_forward() override;
    // Only the widget is hidden: the view and its page stay, and bring_forward shows them again.
    void hide() override { gtk_widget_hide(window_); }
    void run_script(const std::string& script) override {
        // The -1 says that the script ends at its null character. No callback is given, so the
        // script's result and its errors are dropped.
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }
    void* native_window() override { return window_; }

  private:
    bool is_own_page(const char* uri) const;
    WebKitUserContentManager* make_content_manager(const WebWindowOptions& options);
    WebKitSettings* make_settings(const WebWindowOptions& options);
    void make_window(const WebWindowOptions& options);

    static void serve(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);
    static gboolean reload(gpointer self);

    std::string origin_prefix_; // "<scheme>://<host>/"
    std::string start_uri_;
    ReloadBackoff reload_backoff_;
    // The GLib source id of the reload that is waiting; 0 when none is. on_web_process_terminated
    // sets it, reload clears it, and the destructor uses it to cancel.
    guint pending_reload_ = 0;
    PageServer server_;
    MessageHandler on_message_;
    CloseHandler on_close_;
    PageLostHandler on_page_lost_;
    // Owned by GTK as a toplevel window until the destructor destroys it.
    GtkWidget* window_ = nullptr;
    // Held by window_ as its child, so it must not be used once the window is destroyed.
    WebKitWebView* view_ = nullptr;
};

// A pending reply of the page, released on the main thread whoever drops it last.
class PendingReply {
  public:
    // Takes a reference of its own on both, because the answer may come long after the signal
    // handler has returned.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        // Captures copies of the pointers and not `this`: the object is gone by the time the task
        // runs.
        post_to_main_loop([reply = reply_, context = context_] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Must run on the main thread, which is why on_message posts the call to it.
    void answer(const std::string& text) {
        JSCValue* value = jsc_value_new_string(context_, text.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

  private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// Hands the text to GLib without copying a large body. The string object itself moves to the heap,
// since a short string keeps its characters inside the object; the free function deletes it when
// the last reference to the bytes goes.
GBytes* bytes_of(std::string text) {
    auto* owned = new std::string(std::move(text));
    return g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        owned);
}

void finish(WebKitURISchemeRequest* request, PageResponse page) {
    // Read before the body is moved away on the next line, after which its size can no longer be
    // relied on.
    const auto length = static_cast<gint64>(page.body.size());
    GBytes* bytes = bytes_of(std::move(page.body));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
    // The headers replace the response's own, the content type among them.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", page.content_type.c_str());
    for (const auto& [name, value] : page.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response holds the stream and the stream holds the bytes, so only this function's own
    // references are dropped here.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

} // namespace

GtkWebWindow::GtkWebWindow(const WebWindowOptions& options, PageServer server,
                           MessageHandler on_message, CloseHandler on_close,
                           PageLostHandler on_page_lost)
    : origin_prefix_(options.scheme + "://" + options.host + "/"),
      start_uri_(options.scheme + "://" + options.host + options.start_path),
      server_(std::move(server)), on_message_(std::move(on_message)),
      on_close_(std::move(on_close)), on_page_lost_(std::move(on_page_lost)) {
    // A context of its own keeps the scheme's registration to this window. The scheme must be
    // registered before the first load, or WebKit would not know how to fetch the page.
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, options.scheme.c_str(), &GtkWebWindow::serve,
                                           this, nullptr);
    // Secure, but not local: WebKit gives each page of a local scheme its own origin, so the
    // page's fetches of its own files would count as cross-origin and fail.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, options.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options.scheme.c_str());

    WebKitUserContentManager* content = make_content_manager(options);
    WebKitSettings* settings = make_settings(options);
    // Together with the gesture setting in make_settings, this lets the page start media, with
    // sound too, before the user has clicked anything.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    // The context, the content manager and the policies can be given to a view only while it is
    // constructed, so all of them are made first.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content, "settings", settings,
                                         "website-policies", policies, nullptr));
    // The view holds its own references by now; these calls drop the constructor's.
    g_object_unref(policies);
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);

    // Connected before the load below, so that the very first navigation already passes through
    // on_decide_policy.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebWindow::on_decide_policy), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkWebWindow::on_permission),
                     nullptr);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkWebWindow::on_context_menu), nullptr);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkWebWindow::on_create), nullptr);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(&GtkWebWindow::on_web_process_terminated), this);
    // Needs view_ to be set, as it puts the view into the window.
    make_window(options);
    webkit_web_view_load_uri(view_, start_uri_.c_str());
}

GtkWebWindow::~GtkWebWindow() {
    // A timer left running would call reload with a pointer to a destroyed object.
    if (pending_reload_ != 0) {
        g_source_remove(pending_reload_);
    }
    // Destroys the view along with the window that contains it.
    gtk_widget_destroy(window_);
}

WebKitUserContentManager* GtkWebWindow::make_content_manager(const WebWindowOptions& options) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string allowed = origin_prefix_ + "*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(options.user_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, options.message_handler.c_str(), nullptr);
    // The part after "::" is the signal's detail: on_message runs only for messages posted to the
    // handler of that name.
    const std::string signal = "script-message-with-reply-received::" + options.message_handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkWebWindow::on_message), this);
    return content;
}

WebKitSettings* GtkWebWindow::make_settings(const WebWindowOptions& options) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, options.developer_tools);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    return settings;
}

void GtkWebWindow::make_window(const WebWindowOptions& options) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
    // Only the two minimum fields count, because the mask passed below names no other hint.
    GdkGeometry limits{};
    limits.min_width = options.min_width;
    limits.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (options.icon) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        const auto* data = reinterpret_cast<const guchar*>(options.icon->data());
        // The loader has the complete picture only once it is closed. An icon that cannot be
        // decoded is skipped without an error, and the window keeps the default one.
        if (gdk_pixbuf_loader_write(loader, data, options.icon->size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            // The pixbuf belongs to the loader; the window takes its own reference, so the loader
            // can be released afterwards.
            gtk_window_set_icon(GTK_WINDOW(window_), gdk_pixbuf_loader_get_pixbuf(loader));
        }
        g_object_unref(loader);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWebWindow::on_delete), this);
    // Lets key presses reach the page without a click into it first.
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    rest_caret_when_idle(window_, GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
}

bool GtkWebWindow::is_own_page(const char* uri) const {
    return uri != nullptr && std::string_view(uri).starts_with(origin_prefix_);
}

void GtkWebWindow::bring_forward() {
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

void GtkWebWindow::serve(WebKitURISchemeRequest* request, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    // A request from another view or for another host of the scheme gets a 404 and never reaches
    // the page server.
    if (webkit_uri_scheme_request_get_web_view(request) != window->view_ ||
        !window->is_own_page(webkit_uri_scheme_request_get_uri(request))) {
        finish(request, {404, "text/plain", {}, {}});
        return;
    }
    finish(request, window->server_(webkit_uri_scheme_request_get_path(request)));
}

gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    // Judged by the address the view shows when the message arrives. On a refusal the page's
    // promise is rejected, and the program hears nothing of the message.
    if (!window->is_own_page(webkit_web_view_get_uri(window->view_)) ||
        !jsc_value_is_string(message)) {
        webkit_script_message_reply_return_error_message(reply, "refused");
        return TRUE;
    }
    char* text = jsc_value_to_string(message);
    std::string body(text);
    g_free(text);
    // Shared because std::function needs a callable that can be copied, and PendingReply cannot
    // be.
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    // The answer may be given on any thread, so it is posted to the main loop. The posted task
    // holds `pending` too, which keeps the reply alive until it is sent even if the handler has
    // dropped its callback by then. If the callback is dropped unused, the reply is released
    // without an answer.
    window->on_message_(std::move(body), [pending](std::string answer) {
        post_to_main_loop([pending, answer = std::move(answer)] { pending->answer(answer); });
    });
    return TRUE;
}

// Returning TRUE in every case tells WebKit that the decision is made here, so its default
// handling does not run.
gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Links and redirects that lead out of the origin are dropped, and the page stays where it
        // is.
        if (window->is_own_page(uri)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // Content that WebKit cannot display is dropped.
        if (webkit_response_policy_decision_is_mime_type_supported(
                WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    // What remains is the request for a new window, which is refused whatever its address.
    default:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

// Denies whatever the page asks for, such as the camera or the location, without asking the user.
// TRUE marks the request as handled.
gboolean GtkWebWindow::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean GtkWebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                       WebKitHitTestResult*, gpointer) {
    // TRUE keeps WebKit's own context menu from opening.
    return TRUE;
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // Without a new view to load into, window.open in the page opens nothing.
    return nullptr;
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkWebWindow*>(self)->on_close_();
    // TRUE stops GTK's default, which would destroy the window and leave window_ and view_
    // dangling. Whether to hide the window or quit is up to the close handler.
    return TRUE;
}

// The page rebuilds itself from the program's state when it loads, so a dead web process
// is replaced by loading the page again.
void GtkWebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                             gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    // Told on each death, also when a reload is already waiting, and before the new page is
    // scheduled.
    window->on_page_lost_();
    // One timer is enough: a second one would overwrite the id, and the destructor could then no
    // longer cancel the first. A death that ends here does not lengthen the wait.
    if (window->pending_reload_ != 0) {
        return;
    }
    // Deaths at 0, 10 and 20 seconds wait 250, 500 and 1000 ms; the next one at 90 seconds comes
    // 70 seconds after the last, so it waits 250 ms again. The ceiling of 30000 ms fits the cast
    // below.
    const auto wait = window->reload_backoff_.after_death(ReloadBackoff::Clock::now());
    window->pending_reload_ =
        g_timeout_add(static_cast<guint>(wait.count()), &GtkWebWindow::reload, self);
}

gboolean GtkWebWindow::reload(gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    // Returning G_SOURCE_REMOVE ends this source, so its id must be forgotten: the destructor
    // would otherwise remove a source that is gone, and later deaths would schedule no reload.
    window->pending_reload_ = 0;
    // Goes back to the start address, whichever page was open when the process died.
    webkit_web_view_load_uri(window->view_, window->start_uri_.c_str());
    return G_SOURCE_REMOVE;
}

// The options are needed only during this call, as the window keeps copies of what it uses later;
// the handlers are moved in and live as long as the window.
std::unique_ptr<WebWindow> WebWindow::create(const WebWindowOptions& options, PageServer server,
                                             MessageHandler on_message, CloseHandler on_close,
                                             PageLostHandler on_page_lost) {
    return std::make_unique<GtkWebWindow>(options, std::move(server), std::move(on_message),
                                          std::move(on_close), std::move(on_page_lost));
}

} // namespace velmor::platform::desktop
