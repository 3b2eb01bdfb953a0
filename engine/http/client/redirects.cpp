/*
 * Tells which statuses are followed as redirects and which request headers go along to the next
 * address. The host and port of both addresses are read with curl's URL parser and compared as one
 * text, and the credential headers are left out unless the two match.
 */
#include "engine/http/client/redirects.hpp"

#include <algorithm>
#include <array>
#include <curl/curl.h>
#include <memory>

namespace velmor::engine {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

constexpr std::array<std::string_view, 4> credential_headers{
    "authorization", "cookie", "proxy-authorization", "www-authenticate"};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// The host and the port (the scheme's default when none is written) of an address.
std::optional<std::string> host_and_port(std::string_view url) {
    std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
    const std::string text(url);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char* host = nullptr;
    char* port = nullptr;
    std::optional<std::string> result;
    // Filling in the default port makes an https address without a port equal to one with ":443".
    // Going from http to https on the same host changes 80 to 443, which counts as another port.
    if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        result = std::string(host) + ":" + port;
    }
    // Both strings belong to curl and are released on success and failure alike; curl_free accepts
    // null.
    curl_free(host);
    curl_free(port);
    return result;
}

} // namespace

bool is_followed_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HeaderList headers_after_redirect(const HeaderList& headers, std::string_view from,
                                  std::string_view to) {
    const auto before = host_and_port(from);
    const auto after = host_and_port(to);
    // An address that cannot be read counts as a different host, so credentials are dropped in
    // that case too.
    if (before && after && same_text_ignoring_case(*before, *after)) {
        return headers;
    }
    HeaderList kept;
    std::ranges::copy_if(headers, std::back_inserter(kept), [](const auto& pair) {
        return std::ranges::none_of(credential_headers, [&](std::string_view name) {
            return same_text_ignoring_case(pair.first, name);
        });
    });
    return kept;
}

} // namespace velmor::engine
