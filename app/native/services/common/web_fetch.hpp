#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::services {

// How one request of the services is made. A zero duration sets no limit.
struct WebOptions {
    std::string user_agent{};
    std::chrono::milliseconds connect_timeout{0};
    // The whole exchange, body included.
    std::chrono::milliseconds total_timeout{0};
    // Until the head of the final answer is in.
    std::chrono::milliseconds head_timeout{0};
    // The longest pause between two pieces of the body.
    std::chrono::milliseconds stall_timeout{0};
    // Refuses plain http, also in redirects.
    bool https_only = false;
    std::optional<std::string> accept{};
    std::optional<std::filesystem::path> trusted_ca_file{};
};

// The head of the final answer, after redirects.
struct WebHead {
    int status = 0;
    // Content-Length when it is an unsigned decimal number.
    std::optional<std::uint64_t> content_length{};
};

enum class WebFailureKind {
    transfer, // the client's own error (connection, time-out, body)
    stalled,  // no piece of the body within the stall limit
    refused,  // a head or piece handler gave up; `text` is its reason
};

struct WebFailure {
    WebFailureKind kind = WebFailureKind::transfer;
    std::string text{};
    // Whether the head of the final answer had come.
    bool after_head = false;
};

// Called once with the final head; an error ends the transfer with that text.
using HeadHandler = std::function<std::expected<void, std::string>(const WebHead&)>;
// Called for every piece of the body as it arrives.
using PieceHandler = std::function<std::expected<void, std::string>(std::string_view)>;

// Sends a GET to `url` and hands the head and the body's pieces to the handlers.
std::expected<WebHead, WebFailure> fetch_streamed(const std::string& url, const WebOptions& options,
                                                  const HeadHandler& on_head,
                                                  const PieceHandler& on_piece);

struct WebAnswer {
    WebHead head;
    std::string body;
};

// The largest document body read whole; a real manifest, feed or release is a few KiB.
inline constexpr std::size_t max_document_size = 4 * 1024 * 1024;

// Adds `piece` to `body`, refusing to let it grow past `max_document_size`.
std::expected<void, std::string> append_document_piece(std::string& body, std::string_view piece);

// Sends a GET to `url` and reads the whole body, at most `max_document_size` bytes of it.
std::expected<WebAnswer, WebFailure> fetch_whole(const std::string& url, const WebOptions& options);

} // namespace velmor::services
