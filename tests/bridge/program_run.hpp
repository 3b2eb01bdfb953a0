#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmor::testing {

struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Environment changes for a child: a value sets the variable, nothing removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// Runs `program` to its end with `input` on its standard input (closed after it) and
// collects both output streams.
ProgramRun run_program(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments, const std::string& input,
                       const EnvironmentChanges& environment = {});

// A program left running in a process group of its own, with its output discarded; the
// group is ended when the owner ends.
class BackgroundProgram {
  public:
    BackgroundProgram(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments,
                      const EnvironmentChanges& environment = {});
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  private:
    int pid_ = -1;
};

} // namespace velmor::testing
