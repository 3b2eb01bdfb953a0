/*
 * Moves whole buffers over the standard descriptors by giving shared loops a single read or write
 * call to repeat.
 */
#include "platform/standard_streams.hpp"

#include "platform/io_loops.hpp"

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
    return read_until_full(buffer, [](std::span<char> rest, std::size_t) {
        return ::read(STDIN_FILENO, rest.data(), rest.size());
    });
}

std::expected<void, OsError> write_standard_output(std::string_view data) {
    return write_all(STDOUT_FILENO, data);
}

std::expected<void, OsError> write_standard_error(std::string_view data) {
    return write_all(STDERR_FILENO, data);
}

void ignore_broken_pipes() {
    // The setting covers the whole process and is inherited through an exec unless the new
    // program's signals are reset, as SpawnAttributes and SpawnSettings do.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace velmor::platform
