#include "platform/standard_streams.hpp"

#include "platform/write_loop.hpp"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace velmor::platform {
namespace {

std::expected<void, OsError> write_all(int fd, std::string_view data) {
    return write_whole(data, [fd](std::string_view rest, std::uint64_t) {
        return ::write(fd, rest.data(), rest.size());
    });
}

} // namespace

std::expected<std::size_t, OsError> read_standard_input(std::span<char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.data() + filled, buffer.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_os_error());
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

std::expected<void, OsError> write_standard_output(std::string_view data) {
    return write_all(STDOUT_FILENO, data);
}

std::expected<void, OsError> write_standard_error(std::string_view data) {
    return write_all(STDERR_FILENO, data);
}

void ignore_broken_pipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace velmor::platform
