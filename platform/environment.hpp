#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::platform {

// The value of an environment variable: the one this program gave itself with
// set_program_value, otherwise the one it inherited, when set.
std::optional<std::string> environment_variable(const char* name);

// Gives the program and every child started afterwards a new value for `name`. The
// process environment itself is left alone: changing it is unsafe while threads run.
void set_program_value(const std::string& name, const std::string& value);

// Drops a value given with set_program_value, so the inherited one shows again.
void forget_program_value(const std::string& name);

using EnvironmentEntries = std::vector<std::pair<std::string, std::string>>;

// A child's environment: the inherited one with the program's own values put in, then
// `extra` on top; kept alive for posix_spawn or exec.
class ChildEnvironment {
  public:
    explicit ChildEnvironment(const EnvironmentEntries& extra = {});
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    char* const* get() const { return pointers_.data(); }

  private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

// The entries that put `folder` first on the path where the system's loader looks for
// shared libraries.
EnvironmentEntries library_path_first(const std::filesystem::path& folder);

// The folders of a search path such as PATH, in order; empty entries are kept.
std::vector<std::string> split_search_path(std::string_view value);

// The full path of the running program, taken at the first call and kept: once an
// update has moved the program's folder away, the system's answer would name the old one.
std::optional<std::filesystem::path> running_program_path();

// A program's file name: `name` with the platform's suffix for executables.
std::string executable_file_name(std::string_view name);

// A regular file (links followed) that this process may execute.
bool is_executable_file(const std::filesystem::path& path);

} // namespace velmor::platform
