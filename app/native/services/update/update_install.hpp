#pragma once

#include "app/native/services/update/updater.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmor::services {

struct UpdateCallbacks {
    // Each piece of the package: its length and the announced total, when there is one.
    std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)> on_chunk;
    // Once, when the whole package is in and before its signature is checked.
    std::function<void()> on_finish;
};

// Where an update works and what it replaces.
struct UpdateTarget {
    // A folder of the user's own; the package is kept in a private folder inside it.
    std::filesystem::path work_folder;
    std::filesystem::path program_folder;
    std::string program_file;
};

// Downloads the offered package to a private file, checks its minisign signature and
// swaps it in as the program folder; the display text of the failure.
std::expected<void, std::string> download_and_install(const Updater& updater,
                                                      const UpdateOffer& offer,
                                                      const UpdateTarget& target,
                                                      const UpdateCallbacks& callbacks);

} // namespace velmor::services
