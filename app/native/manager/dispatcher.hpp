#pragma once

#include "app/native/manager/command_reply.hpp"
#include "app/native/manager/desktop_services.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace velmor::manager {

class ShellHandle;

// One command call from the page: its name, its arguments (an object with camelCase keys,
// or nothing) and the channel that answers it.
struct Invocation {
    std::string command;
    nlohmann::json args;
    Reply reply;
};

// What every command reaches: the application, and the desktop services' bodies.
struct CommandContext {
    ShellHandle& app;
    std::shared_ptr<DesktopServices> services;
};

// Finds the command by its exact name and answers the call: 21 commands inside this call,
// four on a task of the shell. Gives false, leaving the call unanswered, for an unknown name.
bool invoke_dispatcher(const CommandContext& context, const Invocation& invocation);

// The shell's answer to a name that the dispatcher does not handle.
void reject_unknown_command(const Invocation& invocation);

// The shell's whole handling of one call: the dispatcher, then the unknown-name answer.
void dispatch_command(const CommandContext& context, const Invocation& invocation);

} // namespace velmor::manager
