/*
 * Parses, joins and normalises addresses with curl's URL functions. Parsing and joining both end
 * in UrlReader::read, which sets text on a handle: an empty handle needs a full address, while one
 * that already holds an address makes curl resolve the text against it. The web variants do the
 * same work and then refuse schemes other than http and https. Normalising stands apart: it
 * returns plain text and hands back its input unchanged when that is not a web address or curl
 * fails.
 */
#include "engine/http/client/url.hpp"

#include <algorithm>
#include <curl/curl.h>
#include <fmt/format.h>
#include <memory>

namespace velmor::engine {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// Parsing accepts schemes that curl cannot transfer, so callers that need http or https must use
// the web variants.
constexpr unsigned parse_flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

EngineError parser_error(CURLUcode code) {
    return EngineError::message(curl_url_strerror(code));
}

std::string part_of(CURLU* handle, CURLUPart part) {
    char* text = nullptr;
    // A part that is absent and a part that cannot be read both come back as an empty string.
    if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string copy(text);
    curl_free(text);
    return copy;
}

std::expected<Url, EngineError> only_web(std::expected<Url, EngineError> url) {
    if (url && url->scheme() != "http" && url->scheme() != "https") {
        return std::unexpected(parser_error(CURLUE_UNSUPPORTED_SCHEME));
    }
    return url;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // Only the text is lower-cased, so the prefix must be given in lower case.
               return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
}

// Percent-encodes what the URL standard encodes in a web address's path and query: controls,
// spaces, bytes beyond ASCII and a few signs; "\" before the query is read as "/".
std::string encoded_web_address(std::string_view text) {
    // Needs a text that contains "://", which the caller has checked by its prefix. Searching
    // behind it keeps the scheme's own slashes from being taken for the path.
    const auto authority = text.find("://") + 3;
    // Everything before the path is copied as it stands; without a path, query or fragment that is
    // the whole text.
    const auto path = std::min(text.find_first_of("/\\?#", authority), text.size());
    std::string result(text.substr(0, path));
    enum class Part { path, query, fragment } part = Part::path;
    for (const char c : text.substr(path)) {
        const auto byte = static_cast<unsigned char>(c);
        // The part changes before the character itself is handled, and only forwards: a second "?"
        // stays in the query, and nothing ends a fragment.
        if (part == Part::path && c == '?') {
            part = Part::query;
        } else if (part != Part::fragment && c == '#') {
            part = Part::fragment;
        }
        const bool sign = part == Part::path    ? std::string_view("\"<>`{}").contains(c)
                          : part == Part::query ? std::string_view("\"<>'").contains(c)
                                                : false;
        // The path and query "/b\c d?x\y" becomes "/b/c%20d?x\y". A "%" is not encoded, so escapes
        // already present are not encoded twice.
        if (part == Part::path && c == '\\') {
            result += '/';
        } else if (byte <= 0x20 || byte >= 0x7F || sign) {
            result += fmt::format("%{:02X}", byte);
        } else {
            result += c;
        }
    }
    return result;
}

// Gives hosts that differ only in the case of ASCII letters the same text.
void lower_host(CURLU* handle) {
    std::string host = part_of(handle, CURLUPART_HOST);
    std::transform(host.begin(), host.end(), host.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    curl_url_set(handle, CURLUPART_HOST, host.c_str(), 0);
}

} // namespace

std::string normalized_web_url(std::string_view text) {
    const bool web =
        starts_with_ignoring_case(text, "http://") || starts_with_ignoring_case(text, "https://");
    if (!web) {
        return std::string(text);
    }
    const std::string encoded = encoded_web_address(text);
    UrlHandle handle(curl_url());
    if (!handle ||
        curl_url_set(handle.get(), CURLUPART_URL, encoded.c_str(), parse_flags) != CURLUE_OK) {
        return std::string(text);
    }
    lower_host(handle.get());
    char* normalized = nullptr;
    // Leaves out a port that is the scheme's default, such as ":443" on https.
    if (curl_url_get(handle.get(), CURLUPART_URL, &normalized, CURLU_NO_DEFAULT_PORT) !=
            CURLUE_OK ||
        normalized == nullptr) {
        return std::string(text);
    }
    std::string result(normalized);
    curl_free(normalized);
    return result;
}

// Fills in a Url from text set on the given handle, whose earlier content decides whether that
// text may be relative.
class UrlReader {
  public:
    static std::expected<Url, EngineError> read(UrlHandle handle, std::string_view text) {
        // curl needs a terminating zero, which a string_view does not promise.
        const std::string owned(text);
        const CURLUcode code =
            curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), parse_flags);
        if (code != CURLUE_OK) {
            return std::unexpected(parser_error(code));
        }
        Url url;
        // Read back from curl, so after a join this is the full resolved address and not the
        // reference.
        url.text_ = part_of(handle.get(), CURLUPART_URL);
        url.scheme_ = part_of(handle.get(), CURLUPART_SCHEME);
        url.path_ = part_of(handle.get(), CURLUPART_PATH);
        return url;
    }
};

std::expected<Url, EngineError> Url::parse(std::string_view text) {
    // If no handle could be made, curl_url_set reports a bad handle, and that becomes an ordinary
    // parse error.
    return UrlReader::read(UrlHandle(curl_url()), text);
}

std::expected<Url, EngineError> Url::parse_web(std::string_view text) {
    return only_web(parse(text));
}

std::expected<Url, EngineError> Url::join(std::string_view reference) const {
    UrlHandle handle(curl_url());
    const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, text_.c_str(), parse_flags);
    if (code != CURLUE_OK) {
        return std::unexpected(parser_error(code));
    }
    // The handle still holds this address, so with a path of "/a/b" the reference "c" resolves to
    // "/a/c".
    return UrlReader::read(std::move(handle), reference);
}

std::expected<Url, EngineError> Url::join_web(std::string_view reference) const {
    return only_web(join(reference));
}

} // namespace velmor::engine
