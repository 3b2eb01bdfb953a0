#include "app/native/shell/page_message.hpp"

#include "json/strict_json.hpp"

namespace velmor::shell {
namespace {

using nlohmann::json;

std::string text_member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

PickerMessage read_picker(const json& message) {
    PickerMessage picker;
    const auto options = message.find("options");
    if (options == message.end() || !options->is_object()) {
        return picker;
    }
    const auto directory = options->find("directory");
    picker.options.directory =
        directory != options->end() && directory->is_boolean() ? directory->get<bool>() : false;
    picker.options.title = text_member(*options, "title");
    picker.options.start_folder = text_member(*options, "defaultPath");
    return picker;
}

} // namespace

std::optional<PageMessage> read_page_message(std::string_view text) {
    // Read strictly, so that arguments nested too deep to copy never become a value.
    const auto read = strict_json::read(text, {.repeated = strict_json::RepeatedKeys::keep_last});
    if (!read || !read->is_object()) {
        return std::nullopt;
    }
    const json& message = *read;
    const std::string kind = text_member(message, "kind");
    if (kind == "invoke") {
        const auto args = message.find("args");
        return InvokeMessage{text_member(message, "cmd"),
                             args == message.end() ? json::object() : *args};
    }
    if (kind == "dialog") {
        return read_picker(message);
    }
    if (kind == "ready") {
        return ReadyMessage{};
    }
    return std::nullopt;
}

std::string page_answer(const manager::ReplyValue& value, std::uint64_t events_before) {
    nlohmann::ordered_json answer;
    if (value) {
        answer["ok"] = true;
        answer["value"] = *value;
    } else {
        answer["ok"] = false;
        answer["error"] = value.error();
    }
    answer["seq"] = events_before;
    // Invalid UTF-8 is replaced, where the default handling would throw and leave the page without
    // an answer.
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string events_script(const std::vector<PageEvent>& events) {
    // The guard makes the script do nothing on a page that lacks the API.
    std::string script = "if (window.__velmorEvent) {";
    for (const auto& event : events) {
        // The name is quoted here but the payload is pasted in as is, so it must already be JSON
        // text: `window.__velmorEvent("item", {"id":7}, 12);`.
        script += "window.__velmorEvent(" + json(event.name).dump() + ", " + event.payload + ", " +
                  std::to_string(event.number) + ");";
    }
    return script + "}";
}

} // namespace velmor::shell
