#pragma once

#include <string_view>

namespace velmor::engine {

enum class MediaKind { hls, dash, file };

// "hls", "dash" or "file".
std::string_view media_kind_name(MediaKind kind);

// The kind of a link from its path alone: ".m3u8" is hls, ".mpd" is dash (any ASCII
// letter case), anything else, or text that is no absolute URL, is a file.
MediaKind media_kind_of_url(std::string_view url);

} // namespace velmor::engine
