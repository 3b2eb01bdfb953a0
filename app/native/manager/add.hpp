#pragma once

#include "app/native/manager/status.hpp"
#include "engine/shared/records.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::manager {

class ShellHandle;

// Far above what any server takes in a request line; a longer URL is refused.
inline constexpr std::size_t max_url_length = 64 * 1024;
inline constexpr std::string_view url_too_long = "الرابط أطول من المسموح (64 كيلوبايت)";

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

// Checks the request (URL length, URL, then folder, then kind), appends a new item, saves the list,
// announces the item and pumps the queue. Gives the new id or the Arabic refusal; an item
// that could not be saved is taken out again, unannounced and unstarted, and refused.
std::expected<std::uint64_t, std::string> add_download(ShellHandle& shell, AddRequest request);

} // namespace velmor::manager
