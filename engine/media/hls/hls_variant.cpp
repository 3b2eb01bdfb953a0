#include "engine/media/hls/hls_variant.hpp"

#include "engine/media/hls/playlist_lines.hpp"
#include "engine/shared/decimal.hpp"

#include <cstdint>
#include <string>

namespace velmor::engine {
namespace {

constexpr std::string_view stream_tag = "#EXT-X-STREAM-INF:";
constexpr std::string_view media_tag = "#EXT-X-MEDIA:";

struct Chosen {
    Url playlist;
    std::uint64_t bandwidth = 0;
    std::optional<std::string> audio_group;
};

// The first later line that is neither empty nor a tag or comment.
std::optional<std::string_view> uri_line_after(const std::vector<std::string_view>& lines,
                                               std::size_t index) {
    for (std::size_t i = index + 1; i < lines.size(); ++i) {
        if (!lines[i].empty() && !lines[i].starts_with('#')) {
            return lines[i];
        }
    }
    return std::nullopt;
}

std::optional<Url> pick_audio(const std::vector<std::string_view>& lines, std::string_view group,
                              const Url& master) {
    const auto renditions = collect_audio_renditions(lines, group);
    if (renditions.empty()) {
        return std::nullopt;
    }
    const AttributeList* chosen = &renditions.front();
    for (const auto& rendition : renditions) {
        if (attribute_value(rendition, "DEFAULT") == "YES") {
            chosen = &rendition;
            break;
        }
    }
    auto url = master.join_web(*attribute_value(*chosen, "URI"));
    return url ? std::optional<Url>(std::move(*url)) : std::nullopt;
}

} // namespace

bool audio_rendition_filter(const AttributeList& attributes, std::string_view group) {
    return attribute_value(attributes, "TYPE") == "AUDIO" &&
           attribute_value(attributes, "GROUP-ID") == group && has_uri_attribute(attributes);
}

std::vector<AttributeList> collect_audio_renditions(const std::vector<std::string_view>& lines,
                                                    std::string_view group) {
    std::vector<AttributeList> renditions;
    for (const auto line : lines) {
        if (!line.starts_with(media_tag)) {
            continue;
        }
        auto attributes = parse_attribute_list(line.substr(media_tag.size()));
        if (audio_rendition_filter(attributes, group)) {
            renditions.push_back(std::move(attributes));
        }
    }
    return renditions;
}

std::expected<HlsVariant, EngineError> pick_hls_variant(std::string_view text, const Url& master) {
    const auto lines = playlist_lines(text);
    std::optional<Chosen> chosen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with(stream_tag)) {
            continue;
        }
        const auto attributes = parse_attribute_list(lines[i].substr(stream_tag.size()));
        const auto bandwidth_text = attribute_value(attributes, "BANDWIDTH");
        const std::uint64_t bandwidth =
            parse_unsigned_decimal(bandwidth_text.value_or("")).value_or(0);
        const auto uri = uri_line_after(lines, i);
        if (!uri || (chosen && bandwidth <= chosen->bandwidth)) {
            continue;
        }
        auto playlist = master.join_web(*uri);
        if (!playlist) {
            return std::unexpected(std::move(playlist.error()));
        }
        const auto group = attribute_value(attributes, "AUDIO");
        chosen = Chosen{std::move(*playlist), bandwidth,
                        group ? std::optional<std::string>(*group) : std::nullopt};
    }
    if (!chosen) {
        return std::unexpected(EngineError::message("القائمة الرئيسية بلا جودات"));
    }
    HlsVariant variant{std::move(chosen->playlist), std::nullopt};
    if (chosen->audio_group) {
        variant.audio = pick_audio(lines, *chosen->audio_group, master);
    }
    return variant;
}

} // namespace velmor::engine
