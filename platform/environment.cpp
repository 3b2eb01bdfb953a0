#include "platform/environment.hpp"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor::platform {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

void set_environment_variable(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}

std::vector<std::string> split_search_path(std::string_view value) {
    std::vector<std::string> folders;
    while (true) {
        const auto colon = value.find(':');
        folders.emplace_back(value.substr(0, colon));
        if (colon == std::string_view::npos) {
            return folders;
        }
        value.remove_prefix(colon + 1);
    }
}

std::optional<std::filesystem::path> running_program_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

std::string executable_file_name(std::string_view name) {
    return std::string(name);
}

bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace velmor::platform
