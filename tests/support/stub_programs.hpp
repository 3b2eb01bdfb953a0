#pragma once

#include "tests/support/scoped_environment.hpp"
#include "tests/support/temp_dir.hpp"

#include <string>
#include <vector>

namespace velmor::testing {

// Puts a folder of stub programs alone on PATH for the test's lifetime. Each stub records
// its arguments, one per line, and exits with the code it was given.
class StubPrograms {
  public:
    StubPrograms();
    StubPrograms(const StubPrograms&) = delete;
    StubPrograms& operator=(const StubPrograms&) = delete;

    void add(const std::string& name, int exit_code = 0);

    // The arguments of the stub's run, waiting a while for it; empty when it never ran.
    std::vector<std::string> arguments_of(const std::string& name) const;
    // Whether the stub has run by now.
    bool ran(const std::string& name) const;
    // True when the stub has not run in all the time that arguments_of waits for a run;
    // a program started detached may run a while after the call that started it.
    bool never_ran(const std::string& name) const;

  private:
    TempDir folder_;
    ScopedEnvironment path_;
};

} // namespace velmor::testing
