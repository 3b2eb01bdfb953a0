#include "app/native/manager/dispatcher.hpp"

#include "app/native/manager/command_table.hpp"
#include "app/native/manager/shell_handle.hpp"

#include <fmt/format.h>

namespace velmor::manager {

bool invoke_dispatcher(const CommandContext& context, const Invocation& invocation) {
    const Command* command = find_command(invocation.command);
    if (command == nullptr) {
        return false;
    }
    if (!command->runs_as_task) {
        const CommandArgs args(command->name, invocation.args);
        invocation.reply.answer(command->run({context.app, args, *context.services}));
        return true;
    }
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
