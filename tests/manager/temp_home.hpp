#pragma once

#include "tests/support/temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>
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
    ~TempHome() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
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
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }

  private:
    TempDir root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace velmor::testing
