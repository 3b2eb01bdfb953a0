#pragma once

#include "app/native/manager/command_reply.hpp"
#include "app/native/shell/page_events.hpp"
#include "platform/desktop/folder_picker.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace velmor::shell {

// A command call of the page: `core.invoke(cmd, args)`.
struct InvokeMessage {
    std::string command;
    nlohmann::json args;
};

// The page's request for the file or folder picker: `dialog.open(options)`.
struct PickerMessage {
    platform::desktop::PickerOptions options;
};

// The page's API is in place and takes events from now on.
struct ReadyMessage {};

using PageMessage = std::variant<InvokeMessage, PickerMessage, ReadyMessage>;

// Reads one message of the page API script; none for anything else.
std::optional<PageMessage> read_page_message(std::string_view text);

// The answer text that the page API script turns into a resolved or rejected promise.
// `events_before` is the number of events sent before the command ran, so that the page can
// tell which events its reply already holds.
std::string page_answer(const manager::ReplyValue& value, std::uint64_t events_before = 0);

// The script that hands events to the page's listeners, in their order, each with its number.
std::string events_script(const std::vector<PageEvent>& events);

} // namespace velmor::shell
