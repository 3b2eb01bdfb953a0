/*
 * Writes a shell script that logs how it was started, and reads that log back by polling. The
 * writer and the reader share only the script's path: both find the file "starts" in the script's
 * own folder, so a run started from another process is seen without any link to it.
 */
#include "tests/bridge/recording_program.hpp"

#include <chrono>
#include <fstream>
#include <thread>

namespace velmor::testing {
namespace {

constexpr auto wait_step = std::chrono::milliseconds(10);
// With 10 ms a step this sleeps for about ten seconds at most.
constexpr int wait_steps = 1000;

std::vector<std::string> read_lines(const std::filesystem::path& file) {
    std::ifstream input(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(input, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

void write_recording_program(const std::filesystem::path& path) {
    // The temporary stream closes at the end of this statement, so the script is complete before
    // its mode changes.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "session=$(cut -d' ' -f6 /proc/$$/stat)\n"
                        << "line=\"$# $session $$ $(readlink /proc/$$/fd/0) "
                        << "$(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"\n"
                        << "echo \"$line\" >> \"$(dirname \"$0\")/starts\"\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::vector<std::string> recorded_starts(const std::filesystem::path& program, std::size_t count) {
    const auto file = program.parent_path() / "starts";
    // A file that does not exist yet reads as no lines, so waiting may begin before the first run.
    // When the steps run out, the result can hold fewer than `count` lines.
    for (int step = 0; step < wait_steps && read_lines(file).size() < count; ++step) {
        std::this_thread::sleep_for(wait_step);
    }
    return read_lines(file);
}

} // namespace velmor::testing
