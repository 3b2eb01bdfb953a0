#pragma once

#include "platform/process.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/temp_dir.hpp"

#include <chrono>
#include <fstream>
#include <gtk/gtk.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmor::testing {

// An Xvfb display of its own, with GTK opened on it on the calling thread. One per test
// program: GTK stays on the display it first opened.
class XvfbDisplay {
  public:
    XvfbDisplay() {
        server_ =
            platform::ChildProcess::start("/usr/bin/Xvfb", {"-displayfd", "1", "-nolisten", "tcp",
                                                            "-screen", "0", "640x480x24"})
                .value();
        std::string out;
        std::string err;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
            if (auto open = server_->read_output(std::chrono::milliseconds(100), out, err);
                !open || !*open) {
                break;
            }
        }
        if (out.find('\n') == std::string::npos) {
            throw std::runtime_error("Xvfb did not start: " + err);
        }
        name_ = ":" + out.substr(0, out.find('\n'));
        environment_.set("DISPLAY", name_);
        environment_.set("WAYLAND_DISPLAY", std::nullopt);
        if (!gtk_init_check(nullptr, nullptr)) {
            throw std::runtime_error("GTK cannot open " + name_);
        }
    }

    const std::string& name() const { return name_; }

    // Runs the main loop on this thread until `done` holds, or a generous while passes.
    template <typename Done> bool pump_until(Done done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) {
                return false;
            }
            if (!g_main_context_iteration(nullptr, FALSE)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return true;
    }

    // Puts `bytes` on the clipboard as `target` through xclip, which then owns it, and
    // waits until xclip has taken the clipboard.
    void set_clipboard(const std::string& bytes, const std::string& target = "UTF8_STRING") {
        own_clipboard(bytes, target);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (paste(target) != bytes) {
            if (std::chrono::steady_clock::now() > give_up) {
                throw std::runtime_error("xclip did not take the clipboard");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Starts an xclip that owns the clipboard with `bytes` as `target`, and returns once
    // it has gone to the background to serve them.
    void own_clipboard(const std::string& bytes, const std::string& target = "UTF8_STRING") {
        const auto file = folder_ / "clip";
        std::ofstream(file, std::ios::binary) << bytes;
        auto xclip = platform::ChildProcess::start(
            "/usr/bin/xclip", {"-selection", "clipboard", "-t", target, "-i", file.string()});
        if (auto done = xclip.value().wait(); !done || *done != 0) {
            throw std::runtime_error("xclip failed");
        }
    }

    // What another program pastes from the clipboard as `target`; nothing when the paste
    // fails or does not end within a generous while.
    static std::optional<std::string> paste(const std::string& target = "UTF8_STRING") {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto read =
            platform::run_process("/usr/bin/xclip", {"-selection", "clipboard", "-t", target, "-o"},
                                  [give_up] { return std::chrono::steady_clock::now() > give_up; });
        if (!read || !*read || (*read)->exit_code != 0) {
            return std::nullopt;
        }
        return (*read)->out;
    }

  private:
    std::optional<platform::ChildProcess> server_;
    std::string name_;
    ScopedEnvironment environment_;
    TempDir folder_;
};

} // namespace velmor::testing
