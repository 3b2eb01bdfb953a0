#pragma once

#include "app/native/manager/command_args.hpp"
#include "app/native/manager/command_reply.hpp"
#include "app/native/manager/desktop_services.hpp"

#include <string_view>

namespace velmor::manager {

class ShellHandle;

struct CommandCall {
    ShellHandle& app;
    const CommandArgs& args;
    DesktopServices& services;
};

// One page command: it decodes its arguments from the call, runs its body and gives the
// reply value or the error text (a decoding failure's included).
struct Command {
    std::string_view name;
    ReplyValue (*run)(const CommandCall& call);
    bool runs_as_task;
};

// The command whose name equals `name` byte for byte, or null.
const Command* find_command(std::string_view name);

} // namespace velmor::manager
