#pragma once

#include "engine/http/client/http_client.hpp"
#include "engine/http/client/url.hpp"
#include "engine/shared/error.hpp"
#include "engine/shared/stop_flag.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace velmor::engine {

// Playlists and manifests larger than this are refused.
inline constexpr std::uint64_t max_manifest_bytes = 32 * 1024 * 1024;

struct FetchedText {
    std::string text; // UTF-8, invalid sequences replaced
    Url url;          // where the answer finally came from
};

// Reads a playlist or manifest whole. Nothing when the download was stopped meanwhile.
std::expected<std::optional<FetchedText>, EngineError>
fetch_manifest(HttpClient& client, const Url& url, const StopFlag& stop,
               std::chrono::nanoseconds stall);

} // namespace velmor::engine
