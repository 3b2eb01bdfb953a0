/*
 * Installs and removes the native-messaging manifest for a fixed table of browsers. Registering
 * finds the bridge's executable, builds one manifest text from its path and writes that same text
 * beside the program and into each browser's folder; unregistering deletes the files at the same
 * paths. Errors travel up as text and end in fail, which prints them and gives exit code 1.
 */
#include "bridge/registration.hpp"

#include "bridge/bridge_texts.hpp"
#include "bridge/host_manifest.hpp"
#include "bridge/host_paths.hpp"
#include "bridge/utf8.hpp"
#include "platform/file.hpp"
#include "platform/folder.hpp"
#include "platform/folders.hpp"
#include "platform/standard_streams.hpp"

#include <array>
#include <expected>
#include <filesystem>
#include <string>

namespace velmor::bridge {
namespace {

// A browser and its per-user folder under the user's configuration folder.
struct Browser {
    std::string_view name;
    std::string_view folder;
};

// Registering and unregistering both walk this table, so an entry taken out of it leaves its
// manifest behind wherever it was registered before.
constexpr std::array<Browser, 4> browsers{{
    {"Chrome", "google-chrome"},
    {"Chromium", "chromium"},
    {"Edge", "microsoft-edge"},
    {"Brave", "BraveSoftware/Brave-Browser"},
}};

// For Brave this gives BraveSoftware/Brave-Browser/NativeMessagingHosts under the configuration
// folder, with host_name plus ".json" as the file's name.
std::expected<std::filesystem::path, std::string> browser_manifest_path(const Browser& browser) {
    auto config = platform::roaming_data_home();
    if (!config) {
        return config;
    }
    return *config / browser.folder / "NativeMessagingHosts" / (std::string(host_name) + ".json");
}

std::expected<void, std::string> write_manifest(const std::filesystem::path& path,
                                                std::string_view manifest) {
    if (auto written = platform::write_file_atomically(path, manifest); !written) {
        return std::unexpected(written.error().text());
    }
    return {};
}

std::expected<void, std::string> register_browser(const Browser& browser,
                                                  std::string_view manifest) {
    auto path = browser_manifest_path(browser);
    if (!path) {
        return std::unexpected(path.error());
    }
    // Private, as a browser makes its own profile folders.
    if (auto made = platform::create_folders(path->parent_path(), 0700); !made) {
        return std::unexpected(made.error().text());
    }
    return write_manifest(*path, manifest);
}

void say(std::string_view first, std::string_view second) {
    (void)platform::write_standard_output(std::string(first) + std::string(second) + '\n');
}

int fail(std::string_view text) {
    (void)platform::write_standard_error(std::string(failure_prefix) + std::string(text) + '\n');
    return 1;
}

} // namespace

int register_host() {
    auto executable = bridge_executable();
    if (!executable) {
        return fail(executable.error());
    }
    // The path becomes part of the manifest, which is JSON and so has to be UTF-8, while a Linux
    // path may hold other bytes. Checked before anything is written.
    if (!is_valid_utf8(executable->native())) {
        return fail(path_not_utf8);
    }
    const std::string manifest = host_manifest_text(*executable);
    auto manifest_path = bridge_manifest_path();
    if (!manifest_path) {
        return fail(manifest_path.error());
    }
    // No browser here reads the copy beside the program, so a folder that the user may not
    // write to (an install under /usr) must not keep the browsers from being registered.
    const auto beside = write_manifest(*manifest_path, manifest);
    for (const Browser& browser : browsers) {
        // The first browser that fails ends the run; those before it stay registered, and the
        // result of the copy beside the program then goes unreported.
        if (auto registered = register_browser(browser, manifest); !registered) {
            return fail(registered.error());
        }
        say(registered_in, browser.name);
    }
    if (beside) {
        say(registration_file, manifest_path->native());
    } else {
        say(not_written_prefix, manifest_path->native() + ": " + beside.error());
    }
    return 0;
}

// Results of the removals are dropped, so a manifest that was never there does no harm and the
// line for its browser is printed all the same. Only a failure to find the bridge's own manifest
// path gives exit code 1.
int unregister_host() {
    for (const Browser& browser : browsers) {
        if (auto path = browser_manifest_path(browser)) {
            (void)platform::remove_file(*path);
        }
        say(removed_from, browser.name);
    }
    auto manifest_path = bridge_manifest_path();
    if (!manifest_path) {
        return fail(manifest_path.error());
    }
    (void)platform::remove_file(*manifest_path);
    return 0;
}

} // namespace velmor::bridge
