/*
 * Picks the raw name for a download from the response header or the URL, then passes it through
 * sanitize_file_name. Sources are tried in a fixed order and the first that yields a name wins,
 * even if sanitising then leaves nothing of it but the fallback. URL names stay percent-encoded
 * until the last path segment has been cut out.
 */
#include "engine/shared/naming.hpp"
#include "engine/shared/utf8.hpp"

#include <algorithm>
#include <curl/curl.h>
#include <memory>

namespace velmor::engine {
namespace {

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

// Bytes from 0x80 up fail whether char is signed or not; an empty value passes.
bool is_visible_header_text(std::string_view value) {
    return std::ranges::all_of(
        value, [](char byte) { return byte == '\t' || (byte >= 0x20 && byte <= 0x7E); });
}

// The path of a URL, still percent-encoded, without query and fragment.
std::optional<std::string> url_path(std::string_view url) {
    // The handle frees itself on every return. Without flags, curl refuses a URL that has no
    // scheme.
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle ||
        curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char* path = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_PATH, &path, 0) != CURLUE_OK) {
        return std::nullopt;
    }
    // curl allocated the path, so it is copied first and then released with curl_free.
    std::string result(path);
    curl_free(path);
    return result;
}

std::string unsanitized_name(std::optional<std::string_view> content_disposition,
                             std::string_view final_url) {
    if (content_disposition && is_visible_header_text(*content_disposition)) {
        if (auto name = content_disposition_filename(*content_disposition)) {
            return *name;
        }
    }
    if (const auto path = url_path(final_url)) {
        if (auto name = name_from_url_path(*path)) {
            return *name;
        }
    }
    return std::string(fallback_file_name);
}

} // namespace

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // An escape needs two more bytes, so a cut-off one such as the end of "100%" stays as it
        // is.
        if (text[at] == '%' && at + 2 < text.size()) {
            const int high = hex_value(text[at + 1]);
            const int low = hex_value(text[at + 2]);
            if (high >= 0 && low >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, a slash. The loop's own step skips the third byte.
                bytes += static_cast<char>(high * 16 + low);
                at += 2;
                continue;
            }
        }
        bytes += text[at];
    }
    // Repaired only once all bytes are together, since one character can span several escapes, as
    // in "%C3%A9".
    return utf8::lossy(bytes);
}

std::optional<std::string> name_from_url_path(std::string_view path) {
    // Splitting before decoding keeps an encoded slash inside the name: "/x/a%2Fb" gives "a/b",
    // which sanitising turns into "a_b".
    const auto slash = path.rfind('/');
    const auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty()) {
        return std::nullopt;
    }
    return percent_decode(last);
}

std::string choose_download_name(std::optional<std::string_view> content_disposition,
                                 std::string_view final_url) {
    return sanitize_file_name(unsanitized_name(content_disposition, final_url));
}

} // namespace velmor::engine
