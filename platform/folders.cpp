/*
 * Works out the user's base folders from environment variables, with fixed places under the home
 * folder as fallback. The config folder found this way also supplies the user-dirs.dirs text that
 * may name the Downloads folder. Nothing is cached, so each call reads the environment again.
 */
#include "platform/folders.hpp"

#include "platform/file.hpp"
#include "platform/folder.hpp"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>
#include <sys/stat.h>

namespace velmor::platform {
namespace {

// An unset, empty or relative value all count as missing, so callers never get a path that depends
// on the current folder.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::expected<std::filesystem::path, std::string> home_folder() {
    if (auto home = absolute_env("HOME")) {
        return *home;
    }
    return std::unexpected(std::string("no home folder: $HOME is not set"));
}

// The home folder is looked up only when `variable` gives nothing. With XDG_DATA_HOME unset and
// HOME=/home/u, ".local/share" gives /home/u/.local/share.
std::expected<std::filesystem::path, std::string> base_folder(const char* variable,
                                                              const char* under_home) {
    if (auto folder = absolute_env(variable)) {
        return *folder;
    }
    auto home = home_folder();
    if (!home) {
        return home;
    }
    return *home / under_home;
}

// The value of `XDG_DOWNLOAD_DIR="..."` in a user-dirs.dirs text, with $HOME expanded.
std::optional<std::filesystem::path> download_dir_entry(const std::string& text,
                                                        const std::filesystem::path& home) {
    constexpr std::string_view prefix = "XDG_DOWNLOAD_DIR=\"";
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with(prefix) || !line.ends_with('"')) {
            continue;
        }
        // The prefix is 18 characters long and includes the opening quote. For a 27-character line
        // holding "$HOME/Dl", this takes 27 - 18 - 1 = 8 characters from position 18, leaving out
        // the closing quote.
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.starts_with("$HOME")) {
            return home.string() + value.substr(5);
        }
        if (value.starts_with('/')) {
            return value;
        }
    }
    // The first usable line wins; a value that starts with neither $HOME nor a slash is passed
    // over.
    return std::nullopt;
}

} // namespace

std::expected<std::filesystem::path, std::string> roaming_data_home() {
    return base_folder("XDG_CONFIG_HOME", ".config");
}

std::expected<std::filesystem::path, std::string> local_data_home() {
    return base_folder("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> downloads_folder() {
    auto home = home_folder();
    if (!home) {
        return home;
    }
    // A missing config folder, an unreadable file or a text without a usable entry is no error
    // here; each falls through to the default.
    if (auto config = roaming_data_home()) {
        if (auto text = read_whole_file(*config / "user-dirs.dirs")) {
            if (auto entry = download_dir_entry(*text, *home)) {
                return *entry;
            }
        }
    }
    return *home / "Downloads";
}

std::expected<void, OsError> create_private_folder(const std::filesystem::path& folder) {
    if (auto made = create_folders(folder, 0700); !made) {
        return made;
    }
    // `create_folders` leaves an existing folder's mode alone, so the mode is set explicitly.
    // Parents that already existed keep theirs.
    if (::chmod(folder.c_str(), 0700) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

} // namespace velmor::platform
