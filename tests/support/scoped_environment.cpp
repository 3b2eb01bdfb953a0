/*
 * Records a variable's inherited value before the first change to it and writes the recorded
 * values back on destruction.
 */
#include "tests/support/scoped_environment.hpp"

#include "platform/environment.hpp"

#include <cstdlib>

namespace velmor::testing {
namespace {

// A value the program gave itself would hide the inherited one, so it goes too.
void put(const std::string& name, const std::optional<std::string>& value) {
    platform::forget_program_value(name);
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

} // namespace

ScopedEnvironment::ScopedEnvironment(const std::string& name,
                                     const std::optional<std::string>& value) {
    set(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
        put(name, value);
    }
}

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first set of a name records the old value; a second one would otherwise save the
    // test's own value.
    if (!saved_.contains(name)) {
        const char* old = std::getenv(name.c_str());
        // None means the variable was absent, so restoring removes it instead of leaving it empty.
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    put(name, value);
}

} // namespace velmor::testing
