/*
 * Takes one page call from its name to its answer. The name is looked up first, then the nesting
 * depth of the arguments is checked, and then the command runs in place or on a spawned task. An
 * unknown name is the one case that invoke_dispatcher leaves unanswered, and dispatch_command
 * rejects it.
 */
#include "app/native/manager/dispatcher.hpp"

#include "app/native/manager/command_table.hpp"
#include "app/native/manager/json_depth.hpp"
#include "app/native/manager/shell_handle.hpp"

#include <fmt/format.h>

namespace velmor::manager {
namespace {

// The refusal of arguments nested too deep to be copied or read safely, naming the member
// that holds the deep value.
std::string too_deep(const Command& command, const nlohmann::json& args) {
    std::string key = "args";
    if (args.is_object()) {
        for (const auto& [name, value] : args.items()) {
            // A member lies one level below the argument object, so its own limit is one less.
            // Arguments that are not an object keep the key "args".
            if (nests_deeper_than(value, max_json_depth - 1)) {
                key = name;
                break;
            }
        }
    }
    return CommandArgs(command.name, args).invalid(key, "recursion limit exceeded");
}

} // namespace

bool invoke_dispatcher(const CommandContext& context, const Invocation& invocation) {
    const Command* command = find_command(invocation.command);
    if (command == nullptr) {
        return false;
    }
    // This must come before the spawn below, which copies the arguments.
    if (nests_deeper_than(invocation.args)) {
        invocation.reply.reject(too_deep(*command, invocation.args));
        return true;
    }
    if (!command->runs_as_task) {
        const CommandArgs args(command->name, invocation.args);
        invocation.reply.answer(command->run({context.app, args, *context.services}));
        return true;
    }
    // The task holds its own copies of the context and the call, since the caller's may be gone
    // when it runs. CommandArgs only refers to the arguments, so it is built inside the task over
    // the copy. The shell is held by reference and must outlive the task.
    context.app.spawn([context, invocation, command] {
        const CommandArgs args(command->name, invocation.args);
        invocation.reply.answer(command->run({context.app, args, *context.services}));
    });
    return true;
}

void reject_unknown_command(const Invocation& invocation) {
    invocation.reply.reject(fmt::format("Command {} not found", invocation.command));
}

void dispatch_command(const CommandContext& context, const Invocation& invocation) {
    if (!invoke_dispatcher(context, invocation)) {
        reject_unknown_command(invocation);
    }
}

} // namespace velmor::manager
