/*
 * Turns a bridge request into an action on the shell and a JSON reply. handle_bridge_request()
 * parses the line and dispatches on its "type"; an add goes through add_request_of(), which joins
 * the request's members with the current preferences, and then to the manager. Failures on the way
 * become refusals with an "error" text, and reply_line() makes the bytes to send.
 */
#include "app/native/services/pipe/pipe_request.hpp"

#include "app/native/manager/add.hpp"
#include "app/native/manager/prefs_store.hpp"
#include "app/native/services/pipe/pipe_json.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace velmor::services {
namespace {

using Json = manager::JsonValue;

constexpr std::string_view product_name = "Velmor";
// Must stay in lower case, since a header name is lowered before it is looked up here.
constexpr std::array<std::string_view, 3> kept_header_names = {"cookie", "referer", "user-agent"};

Json refusal(std::string_view error) {
    return Json{{"error", error}, {"ok", false}};
}

// A member of another type counts as missing: "title": 5 reads the same as no title.
std::optional<std::string> text_member(const Json& request, const char* key) {
    auto found = request.find(key);
    if (found == request.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// Changes only A to Z and leaves other bytes alone, so the result does not depend on the locale.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

manager::AddRequest add_request_of(manager::ShellHandle& shell, const Json& request) {
    const auto prefs = manager::prefs(shell);
    manager::AddRequest add;
    add.url = text_member(request, "url").value_or("");
    // The folder and the connection count come from the preferences; the request has no say in
    // them.
    add.dir = prefs.dir;
    add.connections = prefs.connections;
    if (auto headers = request.find("headers"); headers != request.end()) {
        add.headers = collect_browser_headers(*headers);
    }
    add.kind = text_member(request, "kind");
    add.title = text_member(request, "title");
    add.source = "browser";
    add.status = manager::Status::queued;
    return add;
}

Json add_reply(manager::ShellHandle& shell, const Json& request) {
    auto id = manager::add_download(shell, add_request_of(shell, request));
    // A refused add returns the manager's own error text and leaves the window as it was.
    if (!id) {
        return refusal(id.error());
    }
    shell.show_main_window();
    return Json{{"id", *id}, {"ok", true}};
}

} // namespace

Json invalid_request_reply() {
    return refusal("طلب غير صالح");
}

Json handle_bridge_request(manager::ShellHandle& shell, std::string_view line) {
    const auto request = parse_request_line(line);
    if (!request) {
        return invalid_request_reply();
    }
    // A line such as 5 or [] is valid JSON but no object, so it has no type and ends at the
    // unknown-type refusal, not at the invalid-request one.
    const auto type = request->is_object() ? text_member(*request, "type") : std::nullopt;
    if (type == "ping") {
        return Json{{"app", product_name}, {"ok", true}, {"version", shell.app_version()}};
    }
    if (type == "show") {
        shell.show_main_window();
        return Json{{"ok", true}};
    }
    if (type == "add") {
        return add_reply(shell, *request);
    }
    return refusal("نوع طلب غير معروف");
}

engine::HeaderList collect_browser_headers(const Json& headers) {
    engine::HeaderList kept;
    if (!headers.is_object()) {
        return kept;
    }
    for (const auto& [name, value] : headers.items()) {
        const auto lower = ascii_lower(name);
        const bool wanted = std::ranges::find(kept_header_names, lower) != kept_header_names.end();
        // is_string() is tested first because get_ref() throws on another type. The name keeps the
        // request's spelling: "Cookie" matches as "cookie" but is stored as "Cookie".
        if (wanted && value.is_string() && !value.get_ref<const std::string&>().empty()) {
            kept.emplace_back(name, value.get<std::string>());
        }
    }
    return kept;
}

std::string reply_line(const Json& reply) {
    // The replace handler substitutes bytes that are not UTF-8, where the default one would throw.
    // Line feeds inside strings are written escaped, so the one added below is the only one in the
    // reply.
    auto line = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += '\n';
    return line;
}

} // namespace velmor::services
