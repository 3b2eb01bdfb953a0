/*
 * Sends the first request of a download and turns the answer's head into the facts that later
 * steps choose by: size, range support, validators and file name. The size and range support come
 * from Content-Range on a 206 and from Content-Length and Accept-Ranges otherwise. The unread
 * answer travels on inside the result, so its body can still be streamed.
 */
#include "engine/http/probe.hpp"

#include "engine/http/client/header_text.hpp"
#include "engine/http/http_texts.hpp"
#include "engine/http/request_failure.hpp"
#include "engine/shared/naming.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace velmor::engine {
namespace {

constexpr int partial_content = 206;

std::optional<std::string> visible_header(const HttpResponse& response, std::string_view name) {
    auto value = response.header(name);
    // A value with unprintable content counts as a missing header.
    if (value && !is_visible_text(*value)) {
        return std::nullopt;
    }
    return value;
}

// Accept-Ranges naming exactly the one unit "bytes", in any letter case.
bool accepts_byte_ranges(const HttpResponse& response) {
    const auto value = visible_header(response, "accept-ranges");
    // The whole value is compared, so "Bytes" passes and "bytes, none" does not. The cast matters
    // because tolower is undefined for negative char values.
    return value && std::ranges::equal(*value, std::string_view("bytes"), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

} // namespace

bool ProbeResult::starts_at_zero() const {
    return response->status() != partial_content || (range && range->start == 0);
}

std::expected<ProbeResult, EngineError>
probe_server(HttpClient& client, const DownloadOptions& options, const StopFlag& stop) {
    auto answer = client.get(options.url, {{"Range", "bytes=0-"}}, options.stall_timeout, stop);
    if (!answer) {
        return std::unexpected(failure_error(std::move(answer.error()))
                                   .context(std::string(http_text::connect_context)));
    }
    const HttpResponse& response = **answer;
    if (response.status() >= 400 && response.status() <= 599) {
        if (auto status_error = response.status_error()) {
            return std::unexpected(std::move(*status_error));
        }
    }
    ProbeResult probe;
    if (response.status() == partial_content) {
        probe.range = parse_content_range(response.header("content-range"));
        // The 206 status itself shows range support; an unreadable Content-Range just leaves the
        // total empty.
        probe.ranges = true;
        probe.total = probe.range ? probe.range->total : std::nullopt;
    } else {
        probe.ranges = accepts_byte_ranges(response);
        probe.total = response.content_length();
    }
    probe.etag = visible_header(response, "etag");
    probe.last_modified = visible_header(response, "last-modified");
    // Kept in a local because the name chooser gets a view into this string.
    const auto disposition = response.header("content-disposition");
    probe.name = choose_download_name(disposition ? std::optional<std::string_view>(*disposition)
                                                  : std::nullopt,
                                      response.final_url());
    probe.response = std::move(*answer);
    return probe;
}

} // namespace velmor::engine
