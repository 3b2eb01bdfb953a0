#pragma once

#include "platform/os_error.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <sys/types.h>

namespace velmor::platform {

// Hands `write_some` what is left of `data` and how much is already written, until all of
// it is: a call cut by a signal is made again, one that writes nothing ends with EIO.
template <typename WriteSome>
std::expected<void, OsError> write_whole(std::string_view data, WriteSome write_some) {
    std::uint64_t done = 0;
    while (done < data.size()) {
        const ssize_t written = write_some(data.substr(done), done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_os_error());
        }
        if (written == 0) {
            return std::unexpected(OsError{EIO});
        }
        done += static_cast<std::uint64_t>(written);
    }
    return {};
}

// Hands `read_some` the free rest of `buffer` and how much is already filled, until the
// buffer is full or a call reads nothing (the end); a call cut by a signal is made again.
// Gives how much was filled.
template <typename ReadSome>
std::expected<std::size_t, OsError> read_until_full(std::span<char> buffer, ReadSome read_some) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = read_some(buffer.subspan(filled), filled);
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

} // namespace velmor::platform
