/*
 * Runs the request loop of one bridge client: the line reader yields a line, the cost check admits
 * it, the request handler answers it and the reply goes back as one line. The stream is only
 * borrowed, so returning from the loop leaves closing it to the caller.
 */
#include "app/native/services/pipe/pipe_connection.hpp"

#include "app/native/services/pipe/pipe_lines.hpp"
#include "app/native/services/pipe/pipe_request.hpp"
#include "app/native/services/pipe/request_cost.hpp"
#include "engine/shared/utf8.hpp"

namespace velmor::services {

void serve_pipe_connection(manager::ShellHandle& shell, const platform::LocalStream& stream,
                           std::stop_token stop) {
    PipeLineReader lines(stream, stop);
    while (true) {
        auto read = lines.next();
        if (read.kind == LineRead::Kind::too_long) {
            (void)stream.write_all(reply_line(invalid_request_reply()), stop);
            return;
        }
        if (read.kind != LineRead::Kind::line || !engine::utf8::is_valid(read.text)) {
            return;
        }
        // The cost is counted on the raw text first, because parsing is what builds the values. A
        // line over the bound is refused but does not end the connection.
        const auto reply = within_request_cost(read.text) ? handle_bridge_request(shell, read.text)
                                                          : invalid_request_reply();
        if (!stream.write_all(reply_line(reply), stop)) {
            return;
        }
    }
}

} // namespace velmor::services
