/*
 * Keeps the program's own environment values in a locked map beside the inherited environment,
 * which is only read. Lookups try the map first and the process environment second, and
 * ChildEnvironment merges both for a new child, so the program and its children see the same
 * values. The remaining functions deal with search paths and executables.
 */
#include "platform/environment.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace velmor::platform {
namespace {

// The values this program gave itself; read by every thread, hence the lock.
struct ProgramValues {
    std::mutex lock;
    // The transparent comparison lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> values;
};

ProgramValues& program_values() {
    static ProgramValues values;
    return values;
}

std::optional<std::filesystem::path> read_program_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

} // namespace

std::optional<std::string> environment_variable(const char* name) {
    {
        auto& shared = program_values();
        const std::lock_guard guard(shared.lock);
        if (const auto found = shared.values.find(std::string_view(name));
            found != shared.values.end()) {
            // Returns a copy made under the lock, so a later change cannot touch it. A value set
            // to empty is still found and hides the inherited one.
            return found->second;
        }
    }
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

void set_program_value(const std::string& name, const std::string& value) {
    auto& shared = program_values();
    const std::lock_guard guard(shared.lock);
    shared.values[name] = value;
}

void forget_program_value(const std::string& name) {
    auto& shared = program_values();
    const std::lock_guard guard(shared.lock);
    shared.values.erase(name);
}

ChildEnvironment::ChildEnvironment(const EnvironmentEntries& extra) {
    std::map<std::string, std::string, std::less<>> chosen;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            // The first of duplicate names wins, as with getenv. Entries without "=" are left out.
            chosen.try_emplace(std::string(text.substr(0, equals)), text.substr(equals + 1));
        }
    }
    {
        auto& shared = program_values();
        const std::lock_guard guard(shared.lock);
        for (const auto& [name, value] : shared.values) {
            chosen[name] = value;
        }
    }
    for (const auto& [name, value] : extra) {
        // Applied last, so these replace both inherited and program values of the same name.
        chosen[name] = value;
    }
    entries_.reserve(chosen.size());
    for (const auto& [name, value] : chosen) {
        entries_.push_back(name + "=" + value);
    }
    // A separate pass once all strings are in place: a short string keeps its text inside itself,
    // so a growing vector would move it and leave earlier pointers dangling.
    for (auto& entry : entries_) {
        pointers_.push_back(entry.data());
    }
    // posix_spawn and exec find the end of the list by this null pointer.
    pointers_.push_back(nullptr);
}

EnvironmentEntries library_path_first(const std::filesystem::path& folder) {
    const auto earlier = environment_variable("LD_LIBRARY_PATH");
    std::string value = folder.native();
    // The loader reads an empty entry as the current folder, so no colon is added when there is
    // nothing to follow it. "/opt/a" before "/usr/x" gives "/opt/a:/usr/x".
    if (earlier && !earlier->empty()) {
        value += ":" + *earlier;
    }
    return {{"LD_LIBRARY_PATH", value}};
}

std::vector<std::string> split_search_path(std::string_view value) {
    std::vector<std::string> folders;
    while (true) {
        const auto colon = value.find(':');
        // Without a colon the count is npos and takes the whole rest. "a::b" gives "a", "" and
        // "b"; an empty value gives one empty entry.
        folders.emplace_back(value.substr(0, colon));
        if (colon == std::string_view::npos) {
            return folders;
        }
        value.remove_prefix(colon + 1);
    }
}

std::optional<std::filesystem::path> running_program_path() {
    // Initialised once even when threads race for it. A failed first read is kept as well and is
    // not tried again.
    static const auto path = read_program_path();
    return path;
}

std::string executable_file_name(std::string_view name) {
    // Executables have no suffix on this platform, so the name stays as it is.
    return std::string(name);
}

bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    // The file type is checked as well because folders carry the execute permission too, meaning
    // they can be entered.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace velmor::platform
