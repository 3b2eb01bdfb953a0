/*
 * Runs the bridge's message loop: read a frame, parse it, pass it to the caller's function and
 * write the reply as one frame. Bad JSON and errors from that function become failure replies and
 * the loop goes on. A stream error, an oversized length or a payload cut short ends it with an
 * error text.
 */
#include "bridge/relay.hpp"

#include "bridge/bridge_reply.hpp"
#include "bridge/bridge_texts.hpp"
#include "bridge/native_frame.hpp"
#include "platform/standard_streams.hpp"

#include <optional>

namespace velmor::bridge {
namespace {

// The next message's payload; nothing when the input ends before a whole length.
std::expected<std::optional<std::string>, std::string> read_message() {
    FrameLength length_bytes{};
    auto got = platform::read_standard_input(length_bytes);
    if (!got) {
        return std::unexpected(got.error().text());
    }
    // Zero to three bytes count alike as the normal end of the input.
    if (*got < length_bytes.size()) {
        return std::nullopt;
    }
    const std::uint32_t length = decode_frame_length(length_bytes);
    // Checked before the buffer is made, so a length field cannot ask for more than 4 MiB; exactly
    // 4194304 still passes.
    if (length > MAX_MESSAGE_LEN) {
        return std::unexpected(std::string(message_too_long));
    }
    std::string payload(length, '\0');
    got = platform::read_standard_input(payload);
    if (!got) {
        return std::unexpected(got.error().text());
    }
    if (*got < payload.size()) {
        return std::unexpected(std::string(message_cut_short));
    }
    return payload;
}

Json answer(const std::string& payload, const Forward& forward) {
    auto message = read_json(payload);
    if (!message) {
        return failure_reply(std::string(invalid_message_prefix) + message.error());
    }
    auto reply = forward(*message);
    if (!reply) {
        return failure_reply(reply.error());
    }
    return std::move(*reply);
}

} // namespace

std::expected<void, std::string> relay_loop(const Forward& forward) {
    while (true) {
        auto message = read_message();
        if (!message) {
            return std::unexpected(message.error());
        }
        if (!*message) {
            return {};
        }
        const Json reply = answer(**message, forward);
        // Frees the request's text before the reply is turned into text and framed, as both may be
        // large.
        message->reset();
        if (auto written = platform::write_standard_output(encode_frame(compact_json(reply)));
            !written) {
            return std::unexpected(written.error().text());
        }
    }
}

} // namespace velmor::bridge
