/*
 * Cuts the text into trimmed views, keeping blank lines: "a\n\nb\n" gives "a", "" and "b".
 */
#include "engine/media/hls/playlist_lines.hpp"

#include "engine/shared/utf8.hpp"

namespace velmor::engine {

std::vector<std::string_view> playlist_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // Without a line feed `end` is npos, so substr takes the rest.
        lines.push_back(utf8::trim_whitespace(text.substr(0, end)));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace velmor::engine
