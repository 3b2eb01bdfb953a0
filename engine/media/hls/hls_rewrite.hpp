#pragma once

#include "engine/http/client/url.hpp"
#include "engine/shared/error.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::engine {

// One file of an HLS download: where it comes from and where it is stored.
struct MediaJob {
    std::string url;
    std::filesystem::path path;
};

// A media playlist rewritten to name local files, and the files to fetch for it, in the
// order of their lines.
struct LocalPlaylist {
    std::string text;
    std::vector<MediaJob> jobs;
};

// Refuses live, byte-range and protected playlists. Every fetched address is resolved
// against `playlist` and must be http or https; the local names live in `folder`. Tags
// that name another URI are left out, so the local playlist refers only to fetched files.
std::expected<LocalPlaylist, EngineError>
rewrite_media_playlist(std::string_view text, const Url& playlist,
                       const std::filesystem::path& folder);

// One attribute of a rewritten AES-128 key line.
std::string rewrite_key_attribute(std::string_view key, std::string_view value,
                                  std::string_view local_name);

// The lower-case extension of the URL's last path component when it has at most four
// ASCII letters or digits, else `fallback`.
std::string url_extension(const Url& url, std::string_view fallback);

} // namespace velmor::engine
