#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmor::testing {

// Writes an executable stand-in for the desktop program at `path`. Each run appends one
// line to "starts" beside it: its argument count, its session id, its process id and the
// targets of its standard input, output and error.
void write_recording_program(const std::filesystem::path& path);

// The lines recorded beside `program`, once there are at least `count` of them (waiting a
// while for them).
std::vector<std::string> recorded_starts(const std::filesystem::path& program, std::size_t count);

} // namespace velmor::testing
