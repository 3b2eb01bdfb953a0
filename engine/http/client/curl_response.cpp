/*
 * Sends a GET, follows its redirects and wraps the last transfer as the response. In each round
 * send_once takes a session from the pool and waits for the head, then leads_on tells whether that
 * answer is the final one, and if not redirect_target gives the next address. Following redirects
 * here rather than in curl lets the headers be chosen anew for each address. The body is pulled
 * later, piece by piece, through read_chunk.
 */
#include "engine/http/client/curl_response.hpp"

#include "engine/http/client/curl_failure.hpp"
#include "engine/http/client/curl_transfer.hpp"
#include "engine/http/client/header_map.hpp"
#include "engine/http/client/http_errors.hpp"
#include "engine/http/client/redirects.hpp"

namespace velmor::engine {
namespace {

using std::chrono::nanoseconds;
using Describe = EngineError (*)(std::string_view url, std::vector<std::string> causes);

// The error of a wait that ended without what it waited for, in the client's text.
std::optional<RequestError> wait_error(TransferWait wait, Describe describe, std::string_view url) {
    switch (wait) {
    case TransferWait::stalled:
        return RequestError{RequestFailure::stalled, describe(url, {timed_out_text})};
    case TransferWait::stopped:
        return RequestError{RequestFailure::stopped, describe(url, {stopped_text})};
    // Ready only means that the wait is over: the transfer may have failed, so callers look at the
    // transfer itself after getting nothing here.
    case TransferWait::ready:
        break;
    }
    return std::nullopt;
}

// Owns the transfer of the final answer. Destroying it gives the session back to the pool, so the
// views from read_chunk, which point into the session's buffer, must not outlive it; the next read
// ends them too.
class CurlResponse final : public HttpResponse {
  public:
    explicit CurlResponse(std::unique_ptr<CurlTransfer> transfer)
        : transfer_(std::move(transfer)) {}

    int status() const override { return transfer_->head().status; }
    const std::string& final_url() const override { return transfer_->final_url(); }
    std::optional<std::string> header(std::string_view name) const override {
        return find_header(transfer_->head().headers, name);
    }
    std::optional<std::uint64_t> content_length() const override {
        return transfer_->content_length();
    }
    std::optional<EngineError> status_error() const override {
        return engine::status_error(status(), final_url());
    }

  private:
    std::expected<std::string_view, RequestError>
    read_chunk(nanoseconds stall, const StopFlag& stop, Gathering gathering) override {
        const auto& url = final_url();
        const auto wait = transfer_->await_chunk(stall, stop, gathering);
        if (auto error = wait_error(wait, body_error, url)) {
            return std::unexpected(std::move(*error));
        }
        // Data comes before the failure: when a connection breaks midway, the bytes already
        // received are handed out first and the error follows once none are left.
        if (const auto chunk = transfer_->chunk(); !chunk.empty()) {
            return chunk;
        }
        if (const auto& failure = transfer_->failure()) {
            return std::unexpected(
                RequestError{RequestFailure::failed, body_error(url, failure->causes)});
        }
        // An empty view is the mark for the end of the body.
        return std::string_view{};
    }

    std::unique_ptr<CurlTransfer> transfer_;
};

using Sent = std::expected<std::unique_ptr<CurlTransfer>, RequestError>;

// One request, without following a redirect: the transfer once the final head is in.
Sent send_once(const std::shared_ptr<ConnectionPool>& pool, const std::string& url,
               const HeaderList& headers, nanoseconds head_timeout, const StopFlag& stop) {
    auto session = pool->acquire();
    if (!session) {
        return std::unexpected(RequestError{
            RequestFailure::failed, request_error(url, {curl_easy_strerror(CURLE_FAILED_INIT)})});
    }
    // From here on the transfer owns the session, so the error returns below give it back to the
    // pool through the transfer's destructor.
    auto transfer = std::make_unique<CurlTransfer>(pool, std::move(session));
    const auto wait = transfer->start(url, headers, head_timeout, stop);
    if (auto error = wait_error(wait, request_error, transfer->current_url())) {
        return std::unexpected(std::move(*error));
    }
    // Ready without a head means that the transfer finished early, and each way to finish without
    // a head records a failure, so failure() holds a value here.
    if (!transfer->head_done()) {
        return std::unexpected(
            RequestError{RequestFailure::failed,
                         request_error(transfer->current_url(), transfer->failure()->causes)});
    }
    return transfer;
}

// Where a redirect answer leads: an http or https address.
std::expected<std::string, RequestError> redirect_target(const CurlTransfer& transfer,
                                                         const std::string& from, int redirects) {
    const auto failed = [&](CURLcode code) {
        return std::unexpected(
            RequestError{RequestFailure::failed, redirect_error(from, {curl_easy_strerror(code)})});
    };
    // The count is of redirects already followed: with a limit of 2, rounds 0 and 1 go on and a
    // redirect in round 2 fails.
    if (redirects >= max_redirects) {
        return failed(CURLE_TOO_MANY_REDIRECTS);
    }
    // curl resolves the Location against the address of the request, so a relative one comes back
    // as a whole address.
    auto target = transfer.redirect_url();
    if (!target) {
        return failed(CURLE_URL_MALFORMAT);
    }
    // Refused here, before a request is made, so that the error names the address that sent the
    // redirect.
    if (!target->starts_with("http://") && !target->starts_with("https://")) {
        return failed(CURLE_UNSUPPORTED_PROTOCOL);
    }
    return std::move(*target);
}

// A redirect status with a missing or empty Location leads nowhere, so it counts as the final
// answer and reaches the caller with its status.
bool leads_on(const CurlTransfer& transfer) {
    const auto location = find_header(transfer.head().headers, "location");
    return is_followed_redirect(transfer.head().status) && location && !location->empty();
}

} // namespace

std::expected<std::unique_ptr<HttpResponse>, RequestError>
send_request(std::shared_ptr<ConnectionPool> pool, const std::string& url,
             const HeaderList& headers, nanoseconds head_timeout, const StopFlag& stop) {
    std::string address = url;
    HeaderList sent = headers;
    for (int redirects = 0;; ++redirects) {
        // Each round has the whole head_timeout again. A redirect's transfer is destroyed at the
        // end of its round, which returns the session before the next round asks the pool for one.
        auto transfer = send_once(pool, address, sent, head_timeout, stop);
        if (!transfer) {
            return std::unexpected(std::move(transfer.error()));
        }
        if (!leads_on(**transfer)) {
            return std::make_unique<CurlResponse>(std::move(*transfer));
        }
        auto next = redirect_target(**transfer, address, redirects);
        if (!next) {
            return std::unexpected(std::move(next.error()));
        }
        // Needs both the old and the new address, so address may change only afterwards.
        sent = headers_after_redirect(sent, address, *next);
        address = std::move(*next);
    }
}

} // namespace velmor::engine
