/*
 * Downloads a text body chunk by chunk into memory and returns it with the address reached after
 * redirects. A stop during the request or the body read becomes an empty success, while other
 * failures become errors.
 */
#include "engine/media/manifest_fetch.hpp"

#include "engine/media/media_texts.hpp"
#include "engine/shared/utf8.hpp"

namespace velmor::engine {
namespace {

using Fetched = std::expected<std::optional<FetchedText>, EngineError>;

Fetched failed(RequestError failure) {
    if (failure.kind == RequestFailure::stopped) {
        return std::nullopt;
    }
    return std::unexpected(media_request_error(std::move(failure)));
}

} // namespace

Fetched fetch_manifest(HttpClient& client, const Url& url, const StopFlag& stop,
                       std::chrono::nanoseconds stall) {
    auto response = client.get(url.text(), {}, stall, stop);
    if (!response) {
        return failed(std::move(response.error()));
    }
    if (auto status = (*response)->status_error()) {
        return std::unexpected(std::move(*status));
    }
    auto final_url = Url::parse_web((*response)->final_url());
    if (!final_url) {
        return std::unexpected(std::move(final_url.error()));
    }
    std::string body;
    while (true) {
        auto chunk = (*response)->next_chunk(stall, stop);
        if (!chunk) {
            return failed(std::move(chunk.error()));
        }
        if (chunk->empty()) {
            break;
        }
        // Checked before appending, so the buffer never exceeds the limit; exactly 32 MiB still
        // passes.
        if (body.size() + chunk->size() > max_manifest_bytes) {
            return std::unexpected(EngineError::message("ملف القائمة أكبر من 32 MiB"));
        }
        body += *chunk;
    }
    // Converted only once whole: a multi-byte character split across two chunks would otherwise be
    // replaced as invalid.
    return FetchedText{utf8::lossy(body), std::move(*final_url)};
}

} // namespace velmor::engine
