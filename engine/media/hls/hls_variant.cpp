/*
 * Chooses from an HLS master playlist the variant with the highest bandwidth, and then a separate
 * audio playlist if that variant names a group. Variant tags and address lines are paired in one
 * pass with two slots, one for the tag still waiting and one for the best pair so far. The audio
 * is looked up in a second pass over the same lines, once the winner is known. A stop gives an
 * empty result, apart from the errors.
 */
#include "engine/media/hls/hls_variant.hpp"

#include "engine/media/hls/playlist_lines.hpp"
#include "engine/shared/decimal.hpp"

#include <cstdint>
#include <string>

namespace velmor::engine {
namespace {

constexpr std::string_view stream_tag = "#EXT-X-STREAM-INF:";
constexpr std::string_view media_tag = "#EXT-X-MEDIA:";

// The best variant so far, with its address already resolved.
struct Chosen {
    Url playlist;
    std::uint64_t bandwidth = 0;
    std::optional<std::string> audio_group;
};

// How often a long playlist is checked for a stop, in lines.
constexpr std::size_t lines_between_stop_checks = 4096;

// A variant tag still waiting for its playlist line.
struct Candidate {
    std::uint64_t bandwidth = 0;
    std::optional<std::string> audio_group;
};

Candidate candidate_of(std::string_view tag_text) {
    const auto attributes = parse_attribute_list(tag_text);
    const auto bandwidth_text = attribute_value(attributes, "BANDWIDTH");
    const auto group = attribute_value(attributes, "AUDIO");
    // A missing or unreadable bandwidth counts as 0. Such a variant loses to any with a positive
    // figure but can still be chosen when there is no better one.
    return {parse_unsigned_decimal(bandwidth_text.value_or("")).value_or(0),
            group ? std::optional<std::string>(*group) : std::nullopt};
}

std::optional<Url> pick_audio(const std::vector<std::string_view>& lines, std::string_view group,
                              const Url& master) {
    const auto renditions = collect_audio_renditions(lines, group);
    if (renditions.empty()) {
        return std::nullopt;
    }
    // Without a rendition marked DEFAULT=YES, the first of the group is used.
    const AttributeList* chosen = &renditions.front();
    for (const auto& rendition : renditions) {
        if (attribute_value(rendition, "DEFAULT") == "YES") {
            chosen = &rendition;
            break;
        }
    }
    // The filter admits only renditions with a URI attribute, so the value is read without a test.
    // An address that cannot be resolved gives no audio playlist instead of an error, unlike the
    // variant's own address.
    auto url = master.join_web(*attribute_value(*chosen, "URI"));
    return url ? std::optional<Url>(std::move(*url)) : std::nullopt;
}

} // namespace

// A missing attribute compares unequal, so it fails the test. A rendition without a URI has its
// audio inside the variant's own stream, which leaves nothing separate to fetch.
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

// Every tag takes the first later line that is neither empty nor a tag or comment, so the
// tags waiting for a line all get the same one: of them only the first with the highest
// bandwidth can be chosen, and the lines are read once.
std::expected<std::optional<HlsVariant>, EngineError>
pick_hls_variant(std::string_view text, const Url& master, const StopFlag& stop) {
    const auto lines = playlist_lines(text);
    std::optional<Chosen> chosen;
    std::optional<Candidate> waiting;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i % lines_between_stop_checks == 0 && stop.is_set()) {
            return std::nullopt;
        }
        const auto line = lines[i];
        if (line.starts_with(stream_tag)) {
            auto candidate = candidate_of(line.substr(stream_tag.size()));
            if (!waiting || candidate.bandwidth > waiting->bandwidth) {
                waiting = std::move(candidate);
            }
            continue;
        }
        if (line.empty() || line.starts_with('#') || !waiting) {
            continue;
        }
        // Only a strictly higher bandwidth replaces the choice: of variants with 800, 1200 and
        // 1200, the second is kept. A losing line is not resolved at all, so a bad address there
        // causes no error.
        if (!chosen || waiting->bandwidth > chosen->bandwidth) {
            auto playlist = master.join_web(line);
            if (!playlist) {
                return std::unexpected(std::move(playlist.error()));
            }
            chosen =
                Chosen{std::move(*playlist), waiting->bandwidth, std::move(waiting->audio_group)};
        }
        // The tag is used up even when its variant loses, so a further address line without a tag
        // of its own is ignored.
        waiting.reset();
    }
    if (!chosen) {
        return std::unexpected(EngineError::message("القائمة الرئيسية بلا جودات"));
    }
    HlsVariant variant{std::move(chosen->playlist), std::nullopt};
    // Done after the loop because the audio tags may stand below the variant that refers to them.
    if (chosen->audio_group) {
        variant.audio = pick_audio(lines, *chosen->audio_group, master);
    }
    return variant;
}

// The flag is made here and handed to nobody else, so the empty answer for a stop is not expected
// and the inner optional is read without a test.
std::expected<HlsVariant, EngineError> pick_hls_variant(std::string_view text, const Url& master) {
    auto variant = pick_hls_variant(text, master, StopFlag());
    if (!variant) {
        return std::unexpected(std::move(variant.error()));
    }
    return std::move(**variant);
}

} // namespace velmor::engine
