#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::platform {

// The raw value of an environment variable, when it is set.
std::optional<std::string> environment_variable(const char* name);

// Sets an environment variable of the running process, replacing its value.
void set_environment_variable(const char* name, const std::string& value);

// The folders of a search path such as PATH, in order; empty entries are kept.
std::vector<std::string> split_search_path(std::string_view value);

// The full path of the running program, when it can be found.
std::optional<std::filesystem::path> running_program_path();

// A program's file name: `name` with the platform's suffix for executables.
std::string executable_file_name(std::string_view name);

// A regular file (links followed) that this process may execute.
bool is_executable_file(const std::filesystem::path& path);

} // namespace velmor::platform
