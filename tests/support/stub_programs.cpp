/*
 * Writes shell scripts that leave a file with their arguments, and looks or waits for that file to
 * tell whether a stub ran.
 */
#include "tests/support/stub_programs.hpp"

#include "tests/support/file_text.hpp"

#include <chrono>
#include <fstream>
#include <thread>

namespace velmor::testing {
namespace {

constexpr auto wait_step = std::chrono::milliseconds(10);
constexpr int wait_steps = 500;

} // namespace

// folder_ is declared before path_, so it exists when PATH is set and is destroyed only after PATH
// is restored.
StubPrograms::StubPrograms() : path_("PATH", (folder_ / "bin").string()) {
    std::filesystem::create_directory(folder_ / "bin");
}

void StubPrograms::add(const std::string& name, int exit_code) {
    const std::filesystem::path script = folder_ / "bin" / name;
    const std::string log = (folder_ / (name + ".args")).string();
    // The list is written under another name and then renamed, so ran() never sees a half-written
    // file; mv has its full path because PATH holds only the stubs.
    write_file(script, "#!/bin/sh\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                           log + ".tmp'\n/bin/mv '" + log + ".tmp' '" + log + "'\nexit " +
                           std::to_string(exit_code) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

bool StubPrograms::ran(const std::string& name) const {
    return std::filesystem::exists(folder_ / (name + ".args"));
}

bool StubPrograms::never_ran(const std::string& name) const {
    // Takes all 500 steps of 10 ms, about 5 s, when the stub stays away.
    for (int step = 0; step < wait_steps && !ran(name); ++step) {
        std::this_thread::sleep_for(wait_step);
    }
    return !ran(name);
}

std::vector<std::string> StubPrograms::arguments_of(const std::string& name) const {
    for (int step = 0; step < wait_steps && !ran(name); ++step) {
        std::this_thread::sleep_for(wait_step);
    }
    std::ifstream input(folder_ / (name + ".args"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(input, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace velmor::testing
