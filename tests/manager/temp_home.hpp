#pragma once

#include "tests/support/scoped_environment.hpp"
#include "tests/support/temp_dir.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace velmor::testing {

// Points HOME at a fresh temporary folder and clears the XDG base folders, so the
// program's folders resolve to their defaults inside it. Restores the environment after.
class TempHome {
  public:
    TempHome() {
        std::filesystem::create_directories(home());
        set("HOME", home().string());
        set("XDG_CONFIG_HOME", std::nullopt);
        set("XDG_DATA_HOME", std::nullopt);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path data_dir() const { return home() / ".config" / "dev.tobri.velmor"; }
    std::filesystem::path legacy_dir() const { return home() / ".config" / "com.velmor.app"; }
    std::filesystem::path downloads() const { return home() / "Downloads"; }
    const TempDir& root() const { return root_; }

    // Sets (or with none, removes) an environment variable until the end of the test.
    void set(const std::string& name, const std::optional<std::string>& value) {
        environment_.set(name, value);
    }

  private:
    TempDir root_;
    ScopedEnvironment environment_;
};

} // namespace velmor::testing
