#pragma once

#include "app/native/manager/command_reply.hpp"
#include "app/native/services/common/service_settings.hpp"

#include <string_view>

namespace velmor::manager {
class ShellHandle;
}

namespace velmor::services {

inline constexpr std::string_view update_running_text = "التحديث جارٍ بالفعل";

// {"available", "current"} and, for a newer version, its "notes" and "version".
manager::ReplyValue update_info(manager::ShellHandle& app, const ServiceSettings& settings);

// Refuses a program folder that is not a portable Velmor's own, checks again, stops the
// running downloads, saves the list, downloads, verifies and installs the update with
// `update-progress` events, then restarts the program.
manager::ReplyValue install_update(manager::ShellHandle& app, const ServiceSettings& settings);

// Removes what an interrupted update left: the downloaded package and, beside a portable
// program folder, the half-built new one.
void clean_update_leftovers(manager::ShellHandle& app, const ServiceSettings& settings);

} // namespace velmor::services
