#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmor::manager {

class Downloads;

// What the manager needs of the running application. One object serves every thread for
// the whole run; its operations may be called from any thread.
class ShellHandle {
  public:
    virtual ~ShellHandle() = default;

    virtual Downloads& downloads() = 0;

    // Broadcasts an event whose payload is compact JSON text. Never blocks and never calls
    // back into the caller, so it may be called under a lock.
    virtual void emit(std::string_view event, std::string payload) = 0;

    // The roaming data folder (joined with the program's identifier); not created.
    virtual std::expected<std::filesystem::path, std::string> app_data_dir() = 0;
    virtual std::expected<std::filesystem::path, std::string> download_dir() = 0;
    // The local data folder (joined with the program's identifier); not created.
    virtual std::expected<std::filesystem::path, std::string> local_data_dir() = 0;

    // A desktop notification; failures are swallowed.
    virtual void show_notification(std::string_view title, std::string_view body) = 0;

    // Runs a task on a detached thread of its own and returns at once. Nothing waits for
    // it: a task still running when the program ends is cut off with the process.
    virtual void spawn(std::function<void()> task) = 0;

    // The schedule's end-of-batch check, run after a download job ends.
    virtual void finish_batch_check() = 0;

    // Un-minimises, shows and focuses the main window; returns at once.
    virtual void show_main_window() = 0;

    // Ends the program with `code` through the event loop; returns at once.
    virtual void exit(int code) = 0;
    // Ends the program through the normal exit and starts its executable again.
    virtual void restart() = 0;

    // The running version of the program, as a semantic version.
    virtual std::string app_version() = 0;
};

} // namespace velmor::manager
