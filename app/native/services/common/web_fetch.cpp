/*
 * Runs one blocking GET through libcurl and streams the answer to the caller's handlers. The three
 * callbacks share a Transfer on the stack of `fetch_streamed`: header lines reveal the final head,
 * body pieces renew the activity time, and the progress callback enforces the head and stall
 * limits. A callback that gives up records `stop_reason` and returns a value that makes curl
 * abort, after which `describe` builds the failure. `fetch_whole` adds a handler that gathers the
 * pieces into one bounded string.
 */
#include "app/native/services/common/web_fetch.hpp"

#include "engine/http/client/curl_failure.hpp"
#include "engine/http/client/http_errors.hpp"
#include "engine/shared/decimal.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <memory>

namespace velmor::services {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

constexpr long max_redirects = 10;

// What the callbacks of one transfer share.
struct Transfer {
    CURL* easy = nullptr;
    const WebOptions& options;
    const HeadHandler& on_head;
    const PieceHandler& on_piece;
    Clock::time_point started = Clock::now();
    Clock::time_point last_activity = started;
    std::optional<WebHead> head{};
    // Belongs to the answer whose header lines are being read, which may still be a redirect; it
    // is copied into `head` once the final answer is known.
    std::optional<std::uint64_t> content_length{};
    std::optional<WebFailure> stop_reason{};
};

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// `prefix` must already be lower case, because only `text` is lowered.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The final head is complete: hands it over once.
bool take_head(Transfer& transfer) {
    // The header callback, each body piece and the end of the transfer all come here, so calls
    // after the first must not run the handler again.
    if (transfer.head) {
        return true;
    }
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // Set before the handler runs, so that a refusal by the handler is reported by `describe` as
    // coming after the head.
    transfer.head = WebHead{static_cast<int>(status), transfer.content_length};
    transfer.last_activity = Clock::now();
    if (transfer.on_head) {
        if (auto accepted = transfer.on_head(*transfer.head); !accepted) {
            transfer.stop_reason = WebFailure{WebFailureKind::refused, accepted.error()};
            return false;
        }
    }
    return true;
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A status line starts another answer, after a redirect for example, so the length read
        // from the earlier one is dropped.
        transfer.content_length.reset();
    } else if (starts_with_ignoring_case(line, "content-length:")) {
        // For "Content-Length: 42\r\n" the 15 characters of the name and colon are cut off, and
        // trimming leaves "42" for the parser.
        transfer.content_length = engine::parse_unsigned_decimal(
            trimmed(line.substr(std::string_view("content-length:").size())));
    } else if (trimmed(line).empty()) {
        // A blank line ends a block of headers. Interim 1xx answers and redirects are passed over
        // here; a redirect that curl does not follow has its head taken later, by its first body
        // piece or after the transfer.
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && !is_redirect(status) && !take_head(transfer)) {
            // Reporting fewer bytes than were delivered makes curl end the transfer with a write
            // error.
            return 0;
        }
    }
    return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view piece(data, size * count);
    if (!take_head(transfer)) {
        return 0;
    }
    // Taken before the handler runs, so time spent in the handler counts towards the stall limit.
    transfer.last_activity = Clock::now();
    if (auto taken = transfer.on_piece(piece); !taken) {
        transfer.stop_reason = WebFailure{WebFailureKind::refused, taken.error()};
        return 0;
    }
    return piece.size();
}

bool passed(Clock::time_point since, std::chrono::milliseconds limit) {
    // A limit of zero switches the check off; otherwise the elapsed time must exceed the limit,
    // not just reach it.
    return limit.count() > 0 && Clock::now() - since > limit;
}

// Curl keeps calling this while no data moves, though perhaps only about once a second, so the
// limits can be noticed that much late. A non-zero result aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    // Before the head, time runs from the start of the whole request, redirects included;
    // afterwards it runs from the last sign of activity. The kind `transfer` makes `describe` word
    // this time-out like one of curl's own errors.
    if (!transfer.head && passed(transfer.started, transfer.options.head_timeout)) {
        transfer.stop_reason = WebFailure{WebFailureKind::transfer, engine::timed_out_text};
        return 1;
    }
    if (transfer.head && passed(transfer.last_activity, transfer.options.stall_timeout)) {
        transfer.stop_reason = WebFailure{WebFailureKind::stalled, {}};
        return 1;
    }
    return 0;
}

void configure(CURL* easy, const std::string& url, const WebOptions& options, char* error) {
    const char* protocols = options.https_only ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for its time-outs, which is needed when transfers run in a
    // program with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects have a protocol list of their own; without this line `https_only` would govern
    // just the first address.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
    if (options.trusted_ca_file) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.trusted_ca_file->c_str());
        // Clears the certificate folder as well, since curl would otherwise accept authorities
        // found there beside the given file.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
}

// The failure of a transfer that curl ended: the handler's reason, the stall, or the
// client's request or body error.
WebFailure describe(Transfer& transfer, const std::string& url, CURLcode code, const char* error) {
    // A refusal or stall keeps its kind and text and only gains `after_head`; transfer errors go
    // on to be worded with the address and causes.
    if (transfer.stop_reason && transfer.stop_reason->kind != WebFailureKind::transfer) {
        auto failure = *transfer.stop_reason;
        failure.after_head = transfer.head.has_value();
        return failure;
    }
    std::vector<std::string> causes;
    // When a callback stopped the transfer, curl's code says only that it was aborted, so the
    // recorded text is used as the cause instead.
    if (transfer.stop_reason) {
        causes.push_back(transfer.stop_reason->text);
    } else {
        causes = engine::describe_failure(transfer.easy, code, error).causes;
    }
    const auto failure = transfer.head ? engine::body_error(url, std::move(causes))
                                       : engine::request_error(url, std::move(causes));
    return WebFailure{WebFailureKind::transfer, failure.alternate(), transfer.head.has_value()};
}

} // namespace

std::expected<WebHead, WebFailure> fetch_streamed(const std::string& url, const WebOptions& options,
                                                  const HeadHandler& on_head,
                                                  const PieceHandler& on_piece) {
    std::unique_ptr<CURL, CurlEasyCleanup> easy(curl_easy_init());
    if (!easy) {
        return std::unexpected(
            WebFailure{WebFailureKind::transfer, "failed to build the HTTP client"});
    }
    // Starts out zeroed, so it reads as an empty string if curl fails without writing a message.
    char error[CURL_ERROR_SIZE] = {};
    configure(easy.get(), url, options, error);
    // Declared outside the block below because curl uses the list without copying it, so it must
    // last through the transfer. The text of `line` is copied by `curl_slist_append` and may go
    // earlier.
    std::unique_ptr<curl_slist, CurlListFree> headers;
    if (options.accept) {
        const std::string line = "Accept: " + *options.accept;
        headers.reset(curl_slist_append(nullptr, line.c_str()));
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    }
    Transfer transfer{
        .easy = easy.get(), .options = options, .on_head = on_head, .on_piece = on_piece};
    curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy.get(), CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy.get(), CURLOPT_XFERINFODATA, &transfer);
    // Curl calls the progress callback only when this is 0; without it the head and stall limits
    // would never be checked.
    curl_easy_setopt(easy.get(), CURLOPT_NOPROGRESS, 0L);

    // Curl is not told to fail on HTTP errors, so a 404 counts as success here and callers must
    // look at the status themselves.
    const CURLcode code = curl_easy_perform(easy.get());
    if (code != CURLE_OK) {
        return std::unexpected(describe(transfer, url, code, error));
    }
    // Covers an answer without a body whose head was passed over at the blank line, such as a
    // redirect that was not followed.
    if (!take_head(transfer)) {
        return std::unexpected(*transfer.stop_reason);
    }
    return *transfer.head;
}

std::expected<void, std::string> append_document_piece(std::string& body, std::string_view piece) {
    // Comparing with the room left avoids overflow in a sum, and relies on `body` never being over
    // the limit already. With 4,194,300 bytes held, 4 more fit and a piece of 5 is refused,
    // leaving `body` unchanged.
    if (piece.size() > max_document_size - body.size()) {
        return std::unexpected(fmt::format("the body is larger than {} bytes", max_document_size));
    }
    body.append(piece);
    return {};
}

std::expected<WebAnswer, WebFailure> fetch_whole(const std::string& url,
                                                 const WebOptions& options) {
    std::string body;
    // The head handler may be empty because `take_head` tests it first; the piece handler is
    // called untested and must be set.
    auto head = fetch_streamed(url, options, {}, [&](std::string_view piece) {
        return append_document_piece(body, piece);
    });
    if (!head) {
        return std::unexpected(std::move(head.error()));
    }
    return WebAnswer{*head, std::move(body)};
}

} // namespace velmor::services
