#include "app/native/services/common/leftover_folders.hpp"

#include "platform/file.hpp"

namespace velmor::services {

void remove_leftovers_in(const std::filesystem::path& folder, std::string_view prefix) {
    if (const auto names = platform::folder_entries(folder)) {
        for (const auto& name : *names) {
            if (name.starts_with(prefix)) {
                (void)platform::remove_tree(folder / name);
            }
        }
    }
}

} // namespace velmor::services
