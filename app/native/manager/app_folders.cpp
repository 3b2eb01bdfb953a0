/*
 * Derives the application's own data folders by joining a platform folder with app_identifier,
 * while the Downloads folder is handed on as the platform gives it. A failed platform lookup
 * reaches the caller with its error text unchanged.
 */
#include "app/native/manager/app_folders.hpp"

#include "platform/folders.hpp"

namespace velmor::manager {
namespace {

std::expected<std::filesystem::path, std::string>
with_identifier(std::expected<std::filesystem::path, std::string> base) {
    if (!base) {
        return base;
    }
    return *base / app_identifier;
}

} // namespace

std::expected<std::filesystem::path, std::string> app_data_dir() {
    return with_identifier(platform::roaming_data_home());
}

std::expected<std::filesystem::path, std::string> app_local_data_dir() {
    return with_identifier(platform::local_data_home());
}

std::expected<std::filesystem::path, std::string> download_dir() {
    return platform::downloads_folder();
}

} // namespace velmor::manager
