#pragma once

#include "engine/http/client/url.hpp"
#include "engine/media/hls/hls_attributes.hpp"
#include "engine/shared/error.hpp"
#include "engine/shared/stop_flag.hpp"

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace velmor::engine {

// The variant chosen from a master playlist: its playlist and, when its audio group has
// a rendition, that rendition's playlist.
struct HlsVariant {
    Url playlist;
    std::optional<Url> audio;
};

// The variant with the highest BANDWIDTH (the first of equals). Every address is
// resolved against `master` and must be http or https. Takes time in proportion to the
// text, and gives nothing once `stop` is set.
std::expected<std::optional<HlsVariant>, EngineError>
pick_hls_variant(std::string_view text, const Url& master, const StopFlag& stop);
std::expected<HlsVariant, EngineError> pick_hls_variant(std::string_view text, const Url& master);

// An #EXT-X-MEDIA tag of TYPE AUDIO in `group` that names a URI.
bool audio_rendition_filter(const AttributeList& attributes, std::string_view group);
std::vector<AttributeList> collect_audio_renditions(const std::vector<std::string_view>& lines,
                                                    std::string_view group);

} // namespace velmor::engine
