#pragma once

#include "app/native/manager/status.hpp"
#include "engine/shared/records.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velmor::manager {

class ShellHandle;

struct AddRequest {
    std::string url; // trimmed by add_download
    std::filesystem::path dir;
    engine::HeaderList headers;
    std::optional<std::string> kind; // none: taken from the URL
    std::optional<std::string> title;
    std::string source; // "app" or "browser"
    std::uint64_t connections = 1;
    Status status = Status::queued; // queued or scheduled
};

// Checks the request (URL, then folder, then kind), appends a new item, saves the list,
// announces the item and pumps the queue. Gives the new id or the Arabic refusal; an item
// that could not be saved is taken out again, unannounced and unstarted, and refused.
std::expected<std::uint64_t, std::string> add_download(ShellHandle& shell, AddRequest request);

} // namespace velmor::manager
