/*
 * Turns a remote media playlist into a local one in two passes: the first counts the segments and
 * enforces the limit, the second hands each line to a rewriter that keeps, replaces, drops or
 * refuses it. Each URI taken over is resolved, given a numbered local name and recorded as a fetch
 * job, so text and jobs are built side by side. The first refusal ends the whole rewrite and no
 * partial result is returned. Lines must be fed in playlist order, because the names come from
 * running counters.
 */
#include "engine/media/hls/hls_rewrite.hpp"

#include "engine/media/hls/hls_attributes.hpp"
#include "engine/media/hls/playlist_lines.hpp"
#include "engine/shared/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <optional>

namespace velmor::engine {
namespace {

constexpr std::string_view key_tag = "#EXT-X-KEY:";
constexpr std::string_view map_tag = "#EXT-X-MAP:";
constexpr std::string_view byterange_tag = "#EXT-X-BYTERANGE";
constexpr std::string_view end_tag = "#EXT-X-ENDLIST";

// The attributes of an AES-128 key line that are checked, and so the only ones kept.
constexpr std::array<std::string_view, 4> kept_key_attributes = {"METHOD", "URI", "IV",
                                                                 "KEYFORMAT"};

// More segments than any real stream has: a whole day of one-second segments is 86,400.
constexpr std::uint64_t max_segments = 200'000;

// The segment lines of a playlist, counted without keeping anything of them.
std::uint64_t count_segment_lines(std::string_view text) {
    std::uint64_t count = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = utf8::trim_whitespace(text.substr(0, end));
        // The same test by which rewrite_line recognises a segment.
        if (!line.empty() && !line.starts_with('#')) {
            ++count;
        }
        // The last line may lack a newline; the whole rest is then removed, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return count;
}

EngineError byterange_error() {
    return EngineError::message("قوائم HLS ذات BYTERANGE غير مدعومة بعد");
}

EngineError drm_error(std::string_view method, std::string_view format) {
    return EngineError::message(
        fmt::format("هذا الفيديو محمي بنظام DRM ({}، {})، ولا يمكن تحميله", method, format));
}

bool is_ascii_alphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A 128-bit initialisation vector: "0x" and at most 32 hexadecimal digits.
bool is_valid_iv(std::string_view iv) {
    if (!iv.starts_with("0x") && !iv.starts_with("0X")) {
        return false;
    }
    // "0x1F" passes, while a bare "0x" or one with 33 digits does not. The value goes unquoted
    // into the rewritten key line, so nothing but hexadecimal digits may get through.
    const auto digits = iv.substr(2);
    return !digits.empty() && digits.size() <= 32 && std::ranges::all_of(digits, is_hex_digit);
}

// The last component of a URL path, taken the way a file path's last component is.
std::optional<std::string_view> last_path_component(std::string_view path) {
    std::optional<std::string_view> last;
    // Empty and "." components are passed over: "/a/b/" gives "b" and "/a/." gives "a". A path
    // that ends in "..", such as "/a/..", names no file and gives nothing.
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto component = path.substr(0, slash);
        if (!component.empty() && component != ".") {
            last = component;
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    if (last == "..") {
        return std::nullopt;
    }
    return last;
}

// The line of an "#EXT-X-" tag that names a URI the rewrite does not handle, which is left
// out. Other lines are copied whatever their text reads like: an #EXTINF title may look
// like an attribute list with a URI key.
bool names_other_uri(std::string_view line) {
    // Key and map lines do not get this far, since rewrite_line tests for them first.
    const auto colon = line.find(':');
    return line.starts_with("#EXT-X-") && colon != std::string_view::npos &&
           has_uri_attribute(parse_attribute_list(line.substr(colon + 1)));
}

// Holds the state of one rewrite: the jobs so far and the counters that number the files. It keeps
// references to the playlist address and the folder, so both must outlive it. finish() moves the
// result out and is called once, after the last line.
class PlaylistRewriter {
  public:
    PlaylistRewriter(const Url& playlist, const std::filesystem::path& folder,
                     std::uint64_t segments)
        : playlist_(playlist), folder_(folder) {
        // The count sizes the list for the segments alone; key and init jobs can still make it
        // grow. The caller has already held the number to max_segments.
        result_.jobs.reserve(static_cast<std::size_t>(segments));
    }

    std::expected<std::optional<std::string>, EngineError> rewrite_line(std::string_view line);
    std::expected<LocalPlaylist, EngineError> finish() &&;

  private:
    std::expected<std::string, EngineError> key_line(std::string_view text);
    std::expected<std::string, EngineError> map_line(std::string_view text);
    std::expected<std::string, EngineError> segment_line(std::string_view uri);
    enum class FileKind { segment, init, key };
    // Resolves `uri`, names its local file and records the job; gives the local name.
    std::expected<std::string, EngineError> add_job(std::string_view uri, FileKind kind);
    std::string next_local_name(FileKind kind, const Url& url);

    const Url& playlist_;
    const std::filesystem::path& folder_;
    LocalPlaylist result_;
    std::uint64_t segments_ = 0;
    std::uint64_t inits_ = 0;
    std::uint64_t keys_ = 0;
};

// Each kind has its own prefix and counter, so two URLs with the same file name do not collide.
// The URL supplies at most the extension. The first segment becomes "s00000.ts" when its URL has
// no usable extension; five digits are a minimum width, so number 100000 is written in full.
std::string PlaylistRewriter::next_local_name(FileKind kind, const Url& url) {
    switch (kind) {
    case FileKind::key:
        return fmt::format("key{}.key", keys_++);
    case FileKind::init:
        return fmt::format("init{}.{}", inits_++, url_extension(url, "mp4"));
    case FileKind::segment:
        break;
    }
    return fmt::format("s{:05}.{}", segments_++, url_extension(url, "ts"));
}

std::expected<std::string, EngineError> PlaylistRewriter::add_job(std::string_view uri,
                                                                  FileKind kind) {
    // The URI is resolved before a name is taken, so a failing one uses up no number and leaves no
    // job behind.
    auto url = playlist_.join_web(uri);
    if (!url) {
        return std::unexpected(std::move(url.error()));
    }
    std::string name = next_local_name(kind, *url);
    // Jobs are not merged: a key URI that stands on two lines is recorded twice, under two local
    // names.
    result_.jobs.push_back(MediaJob{url->text(), folder_ / name});
    return name;
}

std::expected<std::string, EngineError> PlaylistRewriter::key_line(std::string_view text) {
    const auto attributes = parse_attribute_list(text);
    // A missing METHOD counts as NONE and a missing KEYFORMAT as identity. Attribute names match
    // in either letter case, but these values are compared exactly.
    const auto method = attribute_value(attributes, "METHOD").value_or("NONE");
    const auto format = attribute_value(attributes, "KEYFORMAT").value_or("identity");
    // The line is kept in short form instead of being dropped, because it ends the encryption set
    // by an earlier key line; without it the clear segments that follow would be decrypted.
    if (method == "NONE") {
        return fmt::format("{}METHOD=NONE", key_tag);
    }
    if (method != "AES-128" || format != "identity") {
        return std::unexpected(drm_error(method, format));
    }
    const auto uri = attribute_value(attributes, "URI");
    if (!uri) {
        return std::unexpected(EngineError::message("مفتاح بلا URI"));
    }
    // An IV is optional: without one, HLS derives it from the segment's media sequence number. One
    // that is present must be valid before the key is recorded as a job.
    const auto iv = attribute_value(attributes, "IV");
    if (iv && !is_valid_iv(*iv)) {
        return std::unexpected(EngineError::message(fmt::format("قيمة IV غير صالحة: {}", *iv)));
    }
    auto name = add_job(*uri, FileKind::key);
    if (!name) {
        return name;
    }
    // Each checked attribute once, where it first appears.
    std::vector<std::string> parts;
    std::vector<std::string_view> written;
    // For METHOD=AES-128,uri="k.bin",FOO=1,URI="b" as the first key, the result is
    // METHOD=AES-128,URI="key0.key". FOO is not a kept attribute, and the second URI repeats one
    // already written.
    for (const auto& [key, value] : attributes) {
        const auto known = std::ranges::find_if(kept_key_attributes, [&](std::string_view k) {
            return equals_ignoring_ascii_case(k, key);
        });
        if (known == kept_key_attributes.end() || std::ranges::count(written, *known) > 0) {
            continue;
        }
        written.push_back(*known);
        // The lookup cannot come back empty, since this pair's key has just matched. It returns
        // the first pair's value, the very one checked above, and the name is written in its
        // upper-case form.
        parts.push_back(rewrite_key_attribute(*known, *attribute_value(attributes, *known), *name));
    }
    return fmt::format("{}{}", key_tag, fmt::join(parts, ","));
}

std::expected<std::string, EngineError> PlaylistRewriter::map_line(std::string_view text) {
    const auto attributes = parse_attribute_list(text);
    if (attributes.empty()) {
        return std::unexpected(EngineError::message("مقطع تهيئة بلا URI"));
    }
    // A job holds an address and a path but no range, so an init segment that is only part of a
    // file cannot be expressed.
    if (attribute_value(attributes, "BYTERANGE")) {
        return std::unexpected(byterange_error());
    }
    const auto uri = attribute_value(attributes, "URI");
    if (!uri) {
        return std::unexpected(EngineError::message("مقطع تهيئة بلا URI"));
    }
    auto name = add_job(*uri, FileKind::init);
    if (!name) {
        return name;
    }
    return fmt::format("{}URI=\"{}\"", map_tag, *name);
}

std::expected<std::string, EngineError> PlaylistRewriter::segment_line(std::string_view uri) {
    return add_job(uri, FileKind::segment);
}

// Gives the text to write, an empty optional for a line to leave out, or an error. The order of
// the tests matters: key and map lines carry a URI too, and would be dropped by names_other_uri if
// it came first.
std::expected<std::optional<std::string>, EngineError>
PlaylistRewriter::rewrite_line(std::string_view line) {
    // Copying is the default, so tags that no branch claims, blank lines and comments pass through
    // unchanged.
    std::expected<std::string, EngineError> rewritten = std::string(line);
    if (line.starts_with(key_tag)) {
        rewritten = key_line(line.substr(key_tag.size()));
    } else if (line.starts_with(map_tag)) {
        rewritten = map_line(line.substr(map_tag.size()));
    } else if (line.starts_with(byterange_tag)) {
        return std::unexpected(byterange_error());
    } else if (!line.empty() && !line.starts_with('#')) {
        rewritten = segment_line(line);
    } else if (names_other_uri(line)) {
        return std::optional<std::string>();
    }
    if (!rewritten) {
        return std::unexpected(std::move(rewritten.error()));
    }
    return std::optional<std::string>(std::move(*rewritten));
}

// Keys and init segments alone do not make a playlist, so at least one segment is required. The
// text is still empty here; the caller fills it in.
std::expected<LocalPlaylist, EngineError> PlaylistRewriter::finish() && {
    if (segments_ == 0) {
        return std::unexpected(EngineError::message("قائمة المقاطع فارغة"));
    }
    return std::move(result_);
}

} // namespace

std::expected<LocalPlaylist, EngineError>
rewrite_media_playlist(std::string_view text, const Url& playlist,
                       const std::filesystem::path& folder) {
    // A playlist without the end tag may still grow, so it is taken as live and refused before
    // anything else is done.
    if (text.find(end_tag) == std::string_view::npos) {
        return std::unexpected(EngineError::message("هذا بث حي، وتحميل البث الحي غير مدعوم بعد"));
    }
    const auto segments = count_segment_lines(text);
    // Checked before the text is split into lines and memory is reserved for jobs, so an oversized
    // playlist costs only the counting. Exactly 200,000 segments still pass.
    if (segments > max_segments) {
        return std::unexpected(EngineError::message(
            fmt::format("قائمة HLS فيها {} مقطع، وهذا أكثر مما يحويه أي بث حقيقي (الحد {} مقطع)",
                        segments, max_segments)));
    }
    PlaylistRewriter rewriter(playlist, folder, segments);
    std::string output;
    for (const auto line : playlist_lines(text)) {
        auto rewritten = rewriter.rewrite_line(line);
        if (!rewritten) {
            return std::unexpected(std::move(rewritten.error()));
        }
        if (*rewritten) {
            output += **rewritten;
            output += '\n';
        }
    }
    auto result = std::move(rewriter).finish();
    if (result) {
        result->text = std::move(output);
    }
    return result;
}

// Expects the key in upper case, as key_line passes it. The method and IV are written bare and the
// rest quoted, as HLS syntax has them. For URI the value is ignored and the local name takes its
// place.
std::string rewrite_key_attribute(std::string_view key, std::string_view value,
                                  std::string_view local_name) {
    if (key == "METHOD" || key == "IV") {
        return fmt::format("{}={}", key, value);
    }
    if (key == "URI") {
        return fmt::format("URI=\"{}\"", local_name);
    }
    return fmt::format("{}=\"{}\"", key, value);
}

std::string url_extension(const Url& url, std::string_view fallback) {
    const auto name = last_path_component(url.path());
    // A URL without a usable last component is treated like a name without a dot, so both end in
    // the fallback.
    const auto dot = name ? name->rfind('.') : std::string_view::npos;
    if (dot == std::string_view::npos || dot == 0) {
        return std::string(fallback);
    }
    std::string extension(name->substr(dot + 1));
    // The extension becomes part of a local file name and of the playlist text, so separators and
    // quotes must not get in. "/v/a.TS" gives "ts", while "/v/.ts" (its only dot comes first) and
    // "/v/a.jpeg2" (five characters) give the fallback.
    if (extension.size() > 4 || !std::ranges::all_of(extension, is_ascii_alphanumeric)) {
        return std::string(fallback);
    }
    std::ranges::transform(extension, extension.begin(), ascii_lower);
    return extension;
}

} // namespace velmor::engine
