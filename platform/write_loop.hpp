#pragma once

#include "platform/os_error.hpp"

#include <cerrno>
#include <cstdint>
#include <expected>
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

} // namespace velmor::platform
