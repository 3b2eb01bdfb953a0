#pragma once

#include <map>
#include <optional>
#include <string>

namespace velmor::testing {

// Sets or removes environment variables until it goes out of scope, then puts back what
// each held before, also when a test fails half-way. A value that the program gave itself
// for one of these names is dropped both times.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    // The common case of one variable: `value` set, or removed when none.
    ScopedEnvironment(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::optional<std::string>& value);

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace velmor::testing
