/*
 * Hands files, folders and web addresses to the desktop by starting small helper programs through
 * spawn_detached. Success means only that the helper started, since the calls do not wait for it.
 * Showing a file in its folder goes over D-Bus first and falls back to opening the folder, either
 * at once or later from the thread that reaps the helper.
 */
#include "platform/desktop_open.hpp"

#include "platform/detached_process.hpp"

#include <fmt/format.h>

namespace velmor::platform {
namespace {

// Absolute, so that no argument can start with "-".
std::filesystem::path absolute_path(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    // The error_code overload returns an empty path when it fails; the path is then passed on as
    // given.
    return absolute.empty() ? path : absolute;
}

bool is_unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
           byte == '~' || byte == '/';
}

} // namespace

std::string file_uri(const std::filesystem::path& absolute_path) {
    std::string uri = "file://";
    for (const unsigned char byte : absolute_path.native()) {
        if (is_unreserved(byte)) {
            uri += static_cast<char>(byte);
        } else {
            uri += fmt::format("%{:02X}", byte);
        }
    }
    return uri;
}

std::expected<void, OsError> open_with_default_app(const std::filesystem::path& path) {
    return spawn_detached({"xdg-open", absolute_path(path).native()});
}

std::expected<void, OsError> open_address_in_browser(const std::string& address) {
    return spawn_detached({"xdg-open", address});
}

std::expected<void, OsError> show_selected_in_file_manager(const std::filesystem::path& file) {
    const std::filesystem::path absolute = absolute_path(file);
    const std::filesystem::path folder = absolute.parent_path();
    // The URI holds no quote or backslash, so it is safe inside the GVariant text.
    const std::string items = fmt::format("['{}']", file_uri(absolute));
    auto shown =
        spawn_detached({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                        "--object-path", "/org/freedesktop/FileManager1", "--method",
                        "org.freedesktop.FileManager1.ShowItems", items, "''"},
                       [folder](bool succeeded) {
                           if (!succeeded) {
                               (void)open_with_default_app(folder);
                           }
                       });
    // The helper could not be started at all, in which case the callback above is not called and
    // the fallback must happen here.
    if (!shown) {
        return open_with_default_app(folder);
    }
    return {};
}

} // namespace velmor::platform
