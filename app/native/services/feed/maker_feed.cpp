#include "app/native/services/feed/maker_feed.hpp"

#include "app/native/manager/json_text.hpp"
#include "app/native/manager/shell_handle.hpp"
#include "app/native/services/common/web_fetch.hpp"
#include "app/native/services/feed/bundled_feed.hpp"
#include "platform/file.hpp"
#include "platform/folders.hpp"

namespace velmor::services {
namespace {

constexpr unsigned private_file_mode = 0600;

std::optional<nlohmann::json> live_feed(const ServiceSettings& settings) {
    const WebOptions options{
        .user_agent = settings.user_agent,
        .total_timeout = settings.timings.feed_total,
        .trusted_ca_file = settings.trusted_ca_file,
    };
    const auto answer = fetch_whole(settings.feed_url, options);
    if (!answer || (answer->head.status >= 400 && answer->head.status <= 599)) {
        return std::nullopt;
    }
    auto document = manager::parse_strict(answer->body);
    if (!document || !feed_is_valid(*document)) {
        return std::nullopt;
    }
    keep_shown_items(*document);
    return std::move(*document);
}

// Failures are dropped, since the live feed in hand can be returned without a cache. The folder is
// created first because it may not exist on the first run.
void store_in_cache(manager::ShellHandle& app, const nlohmann::json& document) {
    const auto path = feed_cache_path(app);
    if (!path || !platform::create_private_folder(path->parent_path())) {
        return;
    }
    (void)platform::write_file_atomically(*path, document.dump(), private_file_mode);
}

std::optional<nlohmann::json> cached_feed(manager::ShellHandle& app) {
    const auto path = feed_cache_path(app);
    if (!path) {
        return std::nullopt;
    }
    const auto text = platform::read_whole_file(*path);
    if (!text) {
        return std::nullopt;
    }
    auto document = manager::parse_strict(*text);
    if (!document || !feed_is_valid(*document)) {
        return std::nullopt;
    }
    keep_shown_items(*document);
    return std::move(*document);
}

// The last resort skips `feed_is_valid`; if its text does not parse, the page receives null as the
// feed.
nlohmann::json bundled_feed() {
    auto document = manager::parse_strict(bundled_feed_text());
    return document ? std::move(*document) : nlohmann::json(nullptr);
}

nlohmann::ordered_json reply(const nlohmann::json& feed, const char* source) {
    nlohmann::ordered_json answer;
    // Converted member by member: the keys come in order, so none is searched for.
    answer["feed"] = nlohmann::ordered_json(feed);
    answer["source"] = source;
    return answer;
}

} // namespace

std::optional<std::filesystem::path> feed_cache_path(manager::ShellHandle& app) {
    auto folder = app.local_data_dir();
    if (!folder) {
        return std::nullopt;
    }
    return *folder / "tobri-feed.json";
}

bool feed_is_valid(const nlohmann::json& document) {
    if (!document.is_object()) {
        return false;
    }
    const auto version = document.find("version");
    const auto items = document.find("items");
    // The end checks must come before the iterators are used, and the type check before `get`. A
    // version of 1.0, -1 or "1" is not an unsigned integer and fails.
    return version != document.end() && version->is_number_unsigned() &&
           version->get<std::uint64_t>() == 1 && items != document.end() && items->is_array();
}

void keep_shown_items(nlohmann::json& document) {
    auto& items = document["items"];
    nlohmann::json kept = nlohmann::json::array();
    for (auto& item : items) {
        if (kept.size() == max_feed_items) {
            break;
        }
        if (item.is_object()) {
            kept.push_back(std::move(item));
        }
    }
    items = std::move(kept);
}

nlohmann::ordered_json maker_feed(manager::ShellHandle& app, const ServiceSettings& settings) {
    if (auto live = live_feed(settings)) {
        store_in_cache(app, *live);
        return reply(*live, "live");
    }
    if (auto cached = cached_feed(app)) {
        return reply(*cached, "cache");
    }
    return reply(bundled_feed(), "bundled");
}

} // namespace velmor::services
