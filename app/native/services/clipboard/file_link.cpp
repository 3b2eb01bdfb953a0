/*
 * Judges by the text alone whether a string is a web link to a downloadable file; nothing is
 * fetched. The text is trimmed, checked for length and inner white space, then stripped of its
 * scheme, query and fragment, and the extension of the last path segment is looked up in a fixed
 * list.
 */
#include "app/native/services/clipboard/file_link.hpp"

#include "app/native/services/common/white_space.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace velmor::services {
namespace {

// Entries must be lower case, as they are compared with a lowered extension. The array size must
// equal the number of entries: a spare slot would be an empty string and would match a name that
// ends in a dot.
constexpr std::array<std::string_view, 51> file_extensions = {
    "exe",  "msi",  "apk",  "dmg", "deb",  "rpm", "appx", "msix", "iso",  "img",  "zip",
    "rar",  "7z",   "tar",  "gz",  "bz2",  "xz",  "tgz",  "cab",  "mp4",  "mkv",  "avi",
    "mov",  "webm", "flv",  "wmv", "m4v",  "ts",  "3gp",  "mpg",  "mpeg", "m3u8", "mpd",
    "mp3",  "m4a",  "aac",  "wav", "flac", "ogg", "opus", "wma",  "pdf",  "epub", "doc",
    "docx", "xls",  "xlsx", "ppt", "pptx", "psd", "bin",
};

// What follows "https://" or "http://" (exact, lower case), or nothing.
std::optional<std::string_view> after_scheme(std::string_view link) {
    for (const std::string_view scheme :
         {std::string_view("https://"), std::string_view("http://")}) {
        if (link.starts_with(scheme)) {
            return link.substr(scheme.size());
        }
    }
    return std::nullopt;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

} // namespace

bool looks_like_file_link(std::string_view text) {
    const std::string_view link = trim_white_space(text);
    if (link.empty() || link.size() > file_link_max_bytes || contains_white_space(link)) {
        return false;
    }
    const auto rest = after_scheme(link);
    if (!rest) {
        return false;
    }
    // Cuts at the first `?` or `#`, so "host/f.zip?x=b.txt" leaves "host/f.zip"; with neither
    // present, the whole rest is kept.
    const std::string_view path = rest->substr(0, rest->find_first_of("?#"));
    const auto slash = path.rfind('/');
    // Without a slash there is only a host, whose last label must not be taken for an extension.
    if (slash == std::string_view::npos) {
        return false;
    }
    const std::string_view name = path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A name such as ".zip" has nothing before its dot and is turned down; "a.tar.gz" is judged by
    // "gz" alone.
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    const std::string extension = ascii_lower(name.substr(dot + 1));
    return std::ranges::find(file_extensions, extension) != file_extensions.end();
}

} // namespace velmor::services
