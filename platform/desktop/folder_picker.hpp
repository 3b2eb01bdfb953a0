#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velmor::platform::desktop {

struct PickerOptions {
    bool directory = true;
    std::string title;
    // The folder shown first; empty for the toolkit's choice.
    std::string start_folder;
};

// Opens the system's file chooser modal to `parent` (a native window) without blocking the
// loop; `done` gets the chosen path, or none when the user cancels. On the main thread.
void open_file_picker(void* parent, const PickerOptions& options,
                      std::function<void(std::optional<std::string>)> done);

} // namespace velmor::platform::desktop
