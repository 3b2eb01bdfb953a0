#include "app/native/manager/add.hpp"

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/queue.hpp"
#include "app/native/manager/shell_handle.hpp"
#include "app/native/manager/unix_time.hpp"
#include "engine/media/media_kind.hpp"
#include "engine/shared/utf8.hpp"
#include "platform/file.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace velmor::manager {
namespace {

constexpr std::uint64_t max_connections = 32;

std::optional<std::string> checked_kind(const std::optional<std::string>& kind,
                                        std::string_view url) {
    if (!kind) {
        return std::string(engine::media_kind_name(engine::media_kind_of_url(url)));
    }
    if (*kind == "file" || *kind == "hls" || *kind == "dash") {
        return *kind;
    }
    return std::nullopt;
}

// Above every id in the list, in `running` and given out before, so that an id is never
// reused while a job of a removed download may still be stopping. Called holding `items`.
std::uint64_t next_id(Downloads& downloads, const std::vector<Item>& items) {
    std::uint64_t highest = downloads.last_given_id;
    for (const auto& item : items) {
        highest = std::max(highest, item.id);
    }
    {
        auto running = downloads.running.lock();
        if (!running->empty()) {
            highest = std::max(highest, running->rbegin()->first);
        }
    }
    downloads.last_given_id = highest + 1;
    return highest + 1;
}

// A header that cannot be sent as one line of a request: CR, LF or NUL in its name or value.
bool breaks_the_line(const std::pair<std::string, std::string>& header) {
    const auto breaks = [](const std::string& text) {
        return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
    };
    return breaks(header.first) || breaks(header.second);
}

Item new_item(AddRequest request, std::string url, std::string kind) {
    Item item;
    item.url = std::move(url);
    item.dir = std::move(request.dir);
    item.status = request.status;
    item.connections = std::clamp<std::uint64_t>(request.connections, 1, max_connections);
    item.added_at = unix_seconds_now();
    std::erase_if(request.headers, breaks_the_line);
    item.headers = std::move(request.headers);
    item.source = std::move(request.source);
    item.kind = std::move(kind);
    if (request.title && !engine::utf8::trim_whitespace(*request.title).empty()) {
        item.title = std::move(request.title);
    }
    return item;
}

// Appends the item with a new id, held back from the queue until it has been saved.
std::uint64_t append(Downloads& downloads, Item item) {
    auto items = downloads.items.lock();
    item.id = next_id(downloads, *items);
    downloads.unsaved_adds.lock()->insert(item.id);
    items->push_back(std::move(item));
    return items->back().id;
}

// An item whose save failed leaves the list unannounced; nothing has started it.
void take_back(Downloads& downloads, std::uint64_t id) {
    auto items = downloads.items.lock();
    downloads.unsaved_adds.lock()->erase(id);
    std::erase_if(*items, [id](const Item& item) { return item.id == id; });
}

} // namespace

std::expected<std::uint64_t, std::string> add_download(ShellHandle& shell, AddRequest request) {
    const std::string_view trimmed = engine::utf8::trim_whitespace(request.url);
    if (trimmed.size() > max_url_length) {
        return std::unexpected(std::string(url_too_long));
    }
    std::string url(trimmed);
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
        return std::unexpected(std::string("الرابط يجب أن يبدأ بـ http:// أو https://"));
    }
    if (!platform::is_directory(request.dir)) {
        return std::unexpected(
            fmt::format("المجلد غير موجود: {}", engine::utf8::lossy(request.dir.string())));
    }
    auto kind = checked_kind(request.kind, url);
    if (!kind) {
        return std::unexpected(std::string("نوع تحميل غير معروف"));
    }
    auto& downloads = shell.downloads();
    const std::uint64_t id =
        append(downloads, new_item(std::move(request), std::move(url), std::move(*kind)));
    if (auto saved = save_downloads(shell); !saved) {
        take_back(downloads, id);
        return std::unexpected(fmt::format("لم يُضف التحميل لتعذّر حفظ {}: {}",
                                           engine::utf8::lossy(saved.error().file.string()),
                                           saved.error().cause));
    }
    {
        auto items = downloads.items.lock();
        downloads.unsaved_adds.lock()->erase(id);
        auto found = std::ranges::find(*items, id, &Item::id);
        if (found != items->end()) {
            emit_item(shell, *found);
        }
    }
    pump_queue(shell);
    return id;
}

} // namespace velmor::manager
