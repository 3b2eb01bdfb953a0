#include "engine/http/client/url.hpp"

#include <curl/curl.h>
#include <memory>

namespace velmor::engine {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

constexpr unsigned parse_flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

EngineError parser_error(CURLUcode code) {
    return EngineError::message(curl_url_strerror(code));
}

std::string part_of(CURLU* handle, CURLUPart part) {
    char* text = nullptr;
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

} // namespace

class UrlReader {
  public:
    static std::expected<Url, EngineError> read(UrlHandle handle, std::string_view text) {
        const std::string owned(text);
        const CURLUcode code =
            curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), parse_flags);
        if (code != CURLUE_OK) {
            return std::unexpected(parser_error(code));
        }
        Url url;
        url.text_ = part_of(handle.get(), CURLUPART_URL);
        url.scheme_ = part_of(handle.get(), CURLUPART_SCHEME);
        url.path_ = part_of(handle.get(), CURLUPART_PATH);
        return url;
    }
};

std::expected<Url, EngineError> Url::parse(std::string_view text) {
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
    return UrlReader::read(std::move(handle), reference);
}

std::expected<Url, EngineError> Url::join_web(std::string_view reference) const {
    return only_web(join(reference));
}

} // namespace velmor::engine
