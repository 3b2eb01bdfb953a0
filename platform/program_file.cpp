/*
 * Reads the /proc/self/exe link, doubling the buffer until the target fits.
 */
#include "platform/program_file.hpp"

#include <string>
#include <unistd.h>

namespace velmor::platform {

std::expected<std::filesystem::path, OsError> running_program_file() {
    std::string buffer(256, '\0');
    while (true) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return std::unexpected(last_os_error());
        }
        // readlink cuts a long target without an error, so a full buffer may be incomplete: 256 of
        // 256 bytes leads to another try with 512.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace velmor::platform
