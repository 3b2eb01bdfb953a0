#pragma once

#include "engine/shared/error.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace velmor::engine {

// An absolute URL, parsed and normalised by libcurl's URL parser.
class Url {
  public:
    // Fails with the parser's own message.
    static std::expected<Url, EngineError> parse(std::string_view text);
    // Like `parse`, but only http and https pass.
    static std::expected<Url, EngineError> parse_web(std::string_view text);

    // `reference` resolved against this URL (relative references are joined,
    // absolute ones replace it).
    std::expected<Url, EngineError> join(std::string_view reference) const;
    // Like `join`, but only http and https pass.
    std::expected<Url, EngineError> join_web(std::string_view reference) const;

    const std::string& text() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    // The path without query and fragment, as written (not percent-decoded).
    const std::string& path() const { return path_; }

  private:
    friend class UrlReader;
    Url() = default;
    std::string text_;
    std::string scheme_;
    std::string path_;
};

// An http or https address as the URL standard writes it: "\" read as "/" before the query,
// characters outside the URL code points percent-encoded in the path and query, the host
// in lower case and the scheme's default port left out. Any other text comes back as it is.
std::string normalized_web_url(std::string_view text);

} // namespace velmor::engine
