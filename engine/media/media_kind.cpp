/*
 * Sorts links into HLS, DASH or plain file by the ending of their parsed path, and gives each kind
 * a fixed name.
 */
#include "engine/media/media_kind.hpp"

#include "engine/http/client/url.hpp"

#include <algorithm>
#include <string>

namespace velmor::engine {

std::string_view media_kind_name(MediaKind kind) {
    switch (kind) {
    case MediaKind::hls:
        return "hls";
    case MediaKind::dash:
        return "dash";
    case MediaKind::file:
        break;
    }
    return "file";
}

MediaKind media_kind_of_url(std::string_view url) {
    const auto parsed = Url::parse(url);
    if (!parsed) {
        return MediaKind::file;
    }
    std::string path = parsed->path();
    // Lowers A to Z by hand, so the locale plays no part: "/live/A.M3U8" becomes "/live/a.m3u8"
    // and counts as hls.
    std::ranges::transform(path, path.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (path.ends_with(".m3u8")) {
        return MediaKind::hls;
    }
    if (path.ends_with(".mpd")) {
        return MediaKind::dash;
    }
    return MediaKind::file;
}

} // namespace velmor::engine
