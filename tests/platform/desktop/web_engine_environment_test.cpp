/*
 * Checks when the web engine is told to render in software: only if the devices folder holds no
 * render node, and never over a value that is already set. Each case builds its own folder and
 * restores the two variables afterwards, because the function changes the environment of the whole
 * test process.
 */
#include "platform/desktop/web_engine_environment.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velmor::platform::desktop {
namespace {

// Copies the text, since the pointer from getenv may not outlive a later change. An unset variable
// gives nullopt, distinct from an empty one.
std::optional<std::string> value_of(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

struct DevicesCase {
    const char* what;
    // Names to create in the folder; with none, the folder itself is not created either.
    std::vector<const char*> devices;
    bool software;
};

TEST(WebEngineEnvironment, OnlyAMachineWithoutARenderNodeGetsTheSoftwareChoices) {
    const DevicesCase cases[] = {
        {"no devices folder", {}, true},
        {"a display card only", {"card0"}, true},
        {"a render node", {"card0", "renderD128"}, false},
    };
    for (const auto& given : cases) {
        SCOPED_TRACE(given.what);
        testing::ScopedEnvironment environment;
        // Cleared first, because a value from the tester's own session would be kept and hide the
        // choice.
        environment.set("WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt);
        environment.set("GDK_GL", std::nullopt);
        testing::TempDir root;
        const auto devices = root / "dri";
        if (!given.devices.empty()) {
            std::filesystem::create_directory(devices);
        }
        for (const char* device : given.devices) {
            // Ordinary files are enough: "renderD128" is recognized without being a real device.
            std::ofstream(devices / device).put('\0');
        }

        choose_web_engine_environment(devices);

        const auto expected = [&](const char* value) {
            // With a render node both variables must stay unset, not merely differ from the
            // software values.
            return given.software ? std::optional<std::string>(value) : std::nullopt;
        };
        EXPECT_EQ(value_of("WEBKIT_DISABLE_DMABUF_RENDERER"), expected("1"));
        EXPECT_EQ(value_of("GDK_GL"), expected("disable"));
    }
}

TEST(WebEngineEnvironment, AValueTheUserSetIsKept) {
    testing::ScopedEnvironment environment;
    environment.set("WEBKIT_DISABLE_DMABUF_RENDERER", "0");
    environment.set("GDK_GL", "gles");
    // An empty folder has no render node, so without the kept values this call would set "1" and
    // "disable".
    testing::TempDir devices;

    choose_web_engine_environment(devices.path());

    EXPECT_EQ(value_of("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
    EXPECT_EQ(value_of("GDK_GL"), "gles");
}

} // namespace
} // namespace velmor::platform::desktop
