/*
 * Decides where a media download is saved and shapes what it reports. A folder as target gets a
 * file name built from the title or the address and cleaned before it is joined; another target is
 * taken unchanged. The path can then be reserved, and the part file, the work folder, the result
 * and the progress reports are all derived from an output path passed in.
 */
#include "engine/media/media_output.hpp"

#include "engine/http/client/url.hpp"
#include "engine/shared/companion_files.hpp"
#include "engine/shared/naming.hpp"
#include "engine/shared/utf8.hpp"
#include "platform/file.hpp"

#include <fmt/format.h>

namespace velmor::engine {
namespace {

// Counted in decoded characters, so the title may take more bytes than this.
constexpr std::size_t title_characters = 120;

// The first `count` characters of valid UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
        // Advances by whole decoded characters, so the cut never splits one: two characters of
        // "aéb" are "aé", which is three bytes.
        at += utf8::decode(text, at).length;
    }
    return text.substr(0, at);
}

// The piece before the last one of a URL path, when the path has at least two.
std::optional<std::string> name_piece_of(std::string_view url) {
    const auto parsed = Url::parse(url);
    if (!parsed || !parsed->path().starts_with('/')) {
        return std::nullopt;
    }
    std::vector<std::string_view> pieces;
    // The leading slash is skipped so that it makes no empty first piece. "/show/one/index.m3u8"
    // splits into "show", "one" and "index.m3u8" and gives "one"; "/index.m3u8" has a single piece
    // and gives nothing.
    std::string_view rest = std::string_view(parsed->path()).substr(1);
    while (true) {
        const auto slash = rest.find('/');
        // Without a further slash this takes all that is left, so the last piece is stored before
        // the loop ends.
        pieces.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    return std::string(pieces[pieces.size() - 2]);
}

std::string base_name(const std::optional<std::string>& title, std::string_view url) {
    if (title) {
        // Made valid UTF-8 first, because cutting by characters relies on it.
        const std::string text = utf8::lossy(*title);
        // A title of nothing but whitespace counts as absent. Trimming serves this test only; the
        // name is cut from the untrimmed text.
        if (!utf8::trim_whitespace(text).empty()) {
            return std::string(first_characters(text, title_characters));
        }
    }
    return name_piece_of(url).value_or("video");
}

} // namespace

std::filesystem::path part_path_of(const std::filesystem::path& output) {
    return part_path(output);
}

std::filesystem::path parts_dir_of(const std::filesystem::path& output) {
    return append_path_suffix(output, work_folder_suffix);
}

std::filesystem::path media_output_path(const std::filesystem::path& target,
                                        const std::optional<std::string>& title,
                                        std::string_view url) {
    if (!platform::is_directory(target)) {
        return target;
    }
    return target_path(target, fmt::format("{}.mp4", sanitize_file_name(base_name(title, url))));
}

MediaNameChoice pick_media_name(const std::filesystem::path& output) {
    MediaNameChoice choice;
    auto reservation = unique_target_path(output);
    // The path is read before the reservation is moved into the list, as a moved-from reservation
    // may no longer hold it.
    choice.output = reservation.path();
    choice.held.push_back(std::move(reservation));
    return choice;
}

TransferResult media_transfer_result(const std::filesystem::path& output, bool completed,
                                     std::uint64_t bytes,
                                     std::chrono::steady_clock::time_point started) {
    TransferResult result =
        transfer_result_http(output, {.completed = completed}, std::nullopt, bytes, started, 0);
    // The size is read from the finished file, since `bytes` counts what was transferred and need
    // not match the MP4's length.
    if (completed) {
        result.size = platform::file_length(output);
    }
    return result;
}

void report_media_pieces(const MediaOptions& options, const std::filesystem::path& output,
                         std::uint64_t total, std::uint64_t done, std::uint64_t bytes) {
    if (!options.on_progress) {
        return;
    }
    EngineProgress progress;
    // The pair holds the finished count first, the reverse of the parameter order.
    progress.pieces = std::pair(done, total);
    progress.output = output;
    progress.done = bytes;
    options.on_progress(progress);
}

} // namespace velmor::engine
