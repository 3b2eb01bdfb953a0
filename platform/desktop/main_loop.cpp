/*
 * Wraps the default GLib main loop so that other threads can hand it work. Posted tasks go into a
 * locked queue, which a single idle source empties on the main thread; quitting is itself a posted
 * task, so it keeps its place in that order. The exit code is written and read on the main thread
 * only.
 */
#include "platform/desktop/main_loop.hpp"

#include <csignal>
#include <cstdlib>
#include <deque>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <mutex>

namespace velmor::platform::desktop {
namespace {

// The tasks posted from any thread, drained in order by one idle source at a time.
struct PostedTasks {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    // True from adding a drain source until it finds the queue empty. It changes under the same
    // lock as the queue, so a task posted at that moment either is seen by the drain or schedules
    // a new one.
    bool drain_scheduled = false;
};

PostedTasks& posted() {
    static PostedTasks instance;
    return instance;
}

GMainLoop* main_loop() {
    static GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    return loop;
}

int exit_code = 0;

gboolean drain_posted_tasks(gpointer) {
    auto& state = posted();
    while (true) {
        std::function<void()> task;
        {
            // The lock covers only the taking of a task, not its run: a task that posts another
            // would otherwise deadlock.
            std::scoped_lock lock(state.mutex);
            if (state.tasks.empty()) {
                state.drain_scheduled = false;
                return G_SOURCE_REMOVE;
            }
            task = std::move(state.tasks.front());
            state.tasks.pop_front();
        }
        task();
    }
}

} // namespace

std::expected<void, std::string> start_toolkit() {
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(std::string("cannot open display: ") + (display ? display : ""));
    }
    return {};
}

void post_to_main_loop(std::function<void()> task) {
    auto& state = posted();
    std::scoped_lock lock(state.mutex);
    state.tasks.push_back(std::move(task));
    if (!state.drain_scheduled) {
        state.drain_scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, drain_posted_tasks, nullptr, nullptr);
    }
}

void run_on_main_loop_after(std::chrono::milliseconds delay, std::function<void()> task) {
    const auto run_once = [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    };
    // GLib calls this when the source is removed, so the task is freed after its one run.
    const auto release = [](gpointer data) { delete static_cast<std::function<void()>*>(data); };
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_once,
                       new std::function<void()>(std::move(task)), release);
}

int run_main_loop() {
    g_main_loop_run(main_loop());
    return exit_code;
}

void on_end_signals(std::function<void()> on_signal) {
    // Static, so that the lambda captures nothing and can be passed as a C callback.
    static std::function<void()> handler;
    handler = std::move(on_signal);
    const auto call = [](gpointer) -> gboolean {
        handler();
        return G_SOURCE_CONTINUE;
    };
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(signal, call, nullptr);
    }
}

void quit_main_loop(int code) {
    // Quitting a loop that does not run yet would have no effect; as a posted task it waits for
    // the loop to start.
    post_to_main_loop([code] {
        exit_code = code;
        g_main_loop_quit(main_loop());
    });
}

} // namespace velmor::platform::desktop
