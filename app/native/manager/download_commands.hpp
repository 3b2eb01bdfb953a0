#pragma once

#include "app/native/manager/item.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace velmor::manager {

class Downloads;
class ShellHandle;

// A copy of the whole list, in list order.
std::vector<Item> list(Downloads& downloads);

// Adds a download from the page (queued, or scheduled when `when` is "schedule") and
// remembers its folder and connection count as the defaults. Gives the new id.
std::expected<std::uint64_t, std::string> add(ShellHandle& app, const std::string& url,
                                              const std::string& dir, std::uint64_t connections,
                                              const std::string& when);

// Takes a download out of the list. A running one is stopped and its job deletes the
// partial files; otherwise they are deleted here, and a finished file only on request.
void remove(ShellHandle& app, std::uint64_t id, bool delete_file);

// Adds a new download with the url, folder, headers, kind, title and connections of an
// existing one. Gives the new id.
std::expected<std::uint64_t, std::string> redownload(ShellHandle& app, std::uint64_t id);

} // namespace velmor::manager
