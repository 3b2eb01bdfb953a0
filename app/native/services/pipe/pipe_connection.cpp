#include "app/native/services/pipe/pipe_connection.hpp"

#include "app/native/services/pipe/pipe_request.hpp"
#include "app/native/services/pipe/request_cost.hpp"
#include "engine/shared/utf8.hpp"
#include "platform/memory_arenas.hpp"

namespace velmor::services {
namespace {

struct LineServed {
    bool go_on = false;
    std::size_t size = 0; // of the line read
};

// A reply the client does not take within `time_limit` ends the connection.
bool write_reply(const platform::LocalStream& stream, const manager::JsonValue& reply,
                 const std::stop_token& stop, std::chrono::milliseconds time_limit) {
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    return stream.write_all(reply_line(reply), stop, deadline).has_value();
}

// Reads, answers and lets go of one line.
LineServed serve_next_line(manager::ShellHandle& shell, const platform::LocalStream& stream,
                           PipeLineReader& lines, const std::stop_token& stop,
                           std::chrono::milliseconds time_limit) {
    auto read = lines.next();
    if (read.kind == LineRead::Kind::too_long) {
        (void)write_reply(stream, invalid_request_reply(), stop, time_limit);
        return {false, max_request_line};
    }
    if (read.kind != LineRead::Kind::line || !engine::utf8::is_valid(read.text)) {
        return {false, read.text.size()};
    }
    const auto reply = within_request_cost(read.text) ? handle_bridge_request(shell, read.text)
                                                      : invalid_request_reply();
    return {write_reply(stream, reply, stop, time_limit), read.text.size()};
}

} // namespace

void serve_pipe_connection(manager::ShellHandle& shell, const platform::LocalStream& stream,
                           std::stop_token stop, std::chrono::milliseconds time_limit) {
    bool served_large = false;
    {
        PipeLineReader lines(stream, stop, time_limit);
        LineServed served;
        do {
            served = serve_next_line(shell, stream, lines, stop, time_limit);
            if (served.size >= large_request_line) {
                served_large = true;
                platform::release_free_memory();
            }
        } while (served.go_on);
    }
    // Again once all of it is freed, as other connections may have held theirs the last time.
    if (served_large) {
        platform::release_free_memory();
    }
}

} // namespace velmor::services
