#include "platform/folder.hpp"

namespace velmor::platform {

std::expected<void, OsError> create_folders(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        return std::unexpected(OsError{error.value()});
    }
    return {};
}

} // namespace velmor::platform
