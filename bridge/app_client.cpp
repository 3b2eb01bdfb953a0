#include "bridge/app_client.hpp"

#include "bridge/bridge_texts.hpp"
#include "bridge/utf8.hpp"
#include "platform/local_socket_client.hpp"
#include "platform/session_process.hpp"

#include <array>
#include <cerrno>
#include <fmt/format.h>

namespace velmor::bridge {
namespace {

using platform::ConnectProblem;
using platform::LocalConnection;

// The bytes up to and including the first line feed, or to the end of the stream, if they
// come before `deadline`.
std::expected<std::string, std::string>
read_reply_line(const LocalConnection& connection, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    std::array<char, reply_read_buffer> buffer{};
    while (true) {
        auto got = connection.read_some(buffer, deadline);
        if (!got && got.error().code == ETIMEDOUT) {
            return std::unexpected(std::string(reply_timed_out));
        }
        if (!got) {
            return std::unexpected(got.error().text());
        }
        const std::string_view chunk(buffer.data(), *got);
        if (const auto end = chunk.find('\n'); end != std::string_view::npos) {
            line.append(chunk.substr(0, end + 1));
            return line;
        }
        if (chunk.empty()) {
            return line;
        }
        line.append(chunk);
    }
}

// The request and its reply, both within `reply_deadline`: a program that takes the
// connection but neither reads nor answers is given up on.
std::expected<Json, std::string> exchange(LocalConnection connection, const Json& request,
                                          std::chrono::milliseconds reply_deadline) {
    const auto deadline = std::chrono::steady_clock::now() + reply_deadline;
    if (auto sent = connection.write_all(compact_json(request) + '\n', deadline); !sent) {
        if (sent.error().code == ETIMEDOUT) {
            return std::unexpected(std::string(reply_timed_out));
        }
        return std::unexpected(sent.error().text());
    }
    auto line = read_reply_line(connection, deadline);
    connection.close();
    if (!line) {
        return std::unexpected(line.error());
    }
    if (!is_valid_utf8(*line)) {
        return std::unexpected(std::string(reply_not_utf8));
    }
    return read_json(*line);
}

std::expected<void, std::string> start_program(const AppClientSettings& settings) {
    // A path that could not be determined is reported here, when a start is really needed.
    if (!settings.program) {
        return std::unexpected(settings.program.error());
    }
    if (auto started = platform::start_in_own_session(*settings.program); !started) {
        return std::unexpected(fmt::format("{}{}: {}", start_failed_prefix,
                                           settings.program->string(), started.error().text()));
    }
    return {};
}

} // namespace

std::expected<Json, std::string> forward_to_app(const Json& request,
                                                const AppClientSettings& settings) {
    const auto deadline = settings.now() + settings.deadline;
    bool started = false;
    while (true) {
        auto connection = LocalConnection::open(settings.socket);
        if (connection) {
            return exchange(std::move(*connection), request, settings.reply_deadline);
        }
        const platform::ConnectError& failure = connection.error();
        if (settings.now() >= deadline) {
            return std::unexpected(fmt::format("{}{}", unreachable_prefix, failure.error.text()));
        }
        if (failure.problem == ConnectProblem::missing && !started) {
            if (auto start = start_program(settings); !start) {
                return std::unexpected(start.error());
            }
            started = true;
            continue;
        }
        if (failure.problem == ConnectProblem::other) {
            return std::unexpected(failure.error.text());
        }
        settings.pause(settings.retry_pause);
    }
}

} // namespace velmor::bridge
