#include "app/native/manager/add.hpp"
#include "tests/manager/blocked_saves.hpp"
#include "tests/manager/manager_fixture.hpp"
#include "tests/support/eventually.hpp"

#include <atomic>
#include <fmt/format.h>
#include <mutex>
#include <set>
#include <thread>

namespace velmor::manager {
namespace {

class Add : public testing::ManagerTest {
  protected:
    std::vector<testing::Event> events_named(std::string_view name) {
        auto events = shell.events();
        std::erase_if(events, [&](const testing::Event& event) { return event.name != name; });
        return events;
    }
    std::set<std::uint64_t> ids_in_memory() {
        std::set<std::uint64_t> ids;
        for (const auto& entry : *downloads().items.lock()) {
            ids.insert(entry.id);
        }
        return ids;
    }
    // What the next start would load.
    std::set<std::uint64_t> ids_saved() {
        std::set<std::uint64_t> ids;
        for (const auto& entry : saved_list()) {
            ids.insert(entry.id);
        }
        return ids;
    }
    std::string list_path() const { return (home.data_dir() / "downloads.json").string(); }
};

TEST_F(Add, RefusalsInCheckingOrder) {
    const std::string url_message = "الرابط يجب أن يبدأ بـ http:// أو https://";
    const std::string kind_message = "نوع تحميل غير معروف";
    const std::string missing = (home.home() / "nowhere").string();
    // The system would stat only the existing folder before the NUL.
    const std::string with_nul = folder().string() + std::string(1, '\0') + "/../x";
    const struct {
        const char* url;
        std::string dir;
        std::optional<std::string> kind;
        std::string error;
    } cases[] = {
        {"HTTP://h/a", folder().string(), std::nullopt, url_message},
        {"ftp://h/a", folder().string(), std::nullopt, url_message},
        {"", folder().string(), std::nullopt, url_message},
        {"   ", folder().string(), std::nullopt, url_message},
        {"ftp://h/a", missing, "MP4", url_message},
        {"http://h/a", missing, "MP4", "المجلد غير موجود: " + missing},
        {"http://h/a", folder().string() + " ", std::nullopt,
         "المجلد غير موجود: " + folder().string() + " "},
        {"http://h/a", with_nul, std::nullopt, "المجلد غير موجود: " + with_nul},
        {"http://h/a", folder().string(), "HLS", kind_message},
        {"http://h/a", folder().string(), "video", kind_message},
        {"http://h/a", folder().string(), " hls", kind_message},
    };
    for (const auto& c : cases) {
        auto add = request(c.url);
        add.dir = c.dir;
        add.kind = c.kind;
        EXPECT_EQ(add_download(shell, add).error(), c.error) << c.url << " " << c.dir;
    }
    // A refusal must come before any effect: no item, no event and no file.
    EXPECT_TRUE(downloads().items.lock()->empty());
    EXPECT_TRUE(shell.events().empty());
    EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "downloads.json"));
}

TEST_F(Add, BuildsTheItem) {
    set_max_active(1);
    // The trimming covers the no-break space as well as plain white space. The kind comes from the
    // path's ending in either case, so .M3U8 before the query gives hls.
    auto add = request(" \u00a0http://h/v/master.M3U8?x=1 \n", Status::scheduled);
    add.headers = {{"cookie", "a=b"}, {"referer", "http://h/"}};
    add.title = "  a title ";
    add.source = "browser";
    add.connections = 100;
    const auto id = add_download(shell, add).value();
    const auto stored = item(id).value();
    EXPECT_EQ(stored.url, "http://h/v/master.M3U8?x=1");
    EXPECT_EQ(stored.kind, "hls");
    EXPECT_EQ(stored.title, "  a title ");
    // The 100 asked for is cut to the upper limit of 32.
    EXPECT_EQ(stored.connections, 32u);
    EXPECT_EQ(stored.headers, add.headers);
    EXPECT_EQ(stored.source, "browser");
    EXPECT_EQ(stored.status, Status::scheduled);
    EXPECT_EQ(stored.dir, folder());
    EXPECT_GT(stored.added_at, 1'700'000'000u);
    EXPECT_FALSE(stored.output || stored.total || stored.error || stored.pieces);
}

TEST_F(Add, HeadersThatWouldBreakTheRequestLineAreDropped) {
    set_max_active(1);
    auto add = request("http://h/a.bin");
    // A CR, LF or NUL could end a header line early. A pair holding one in its name or value is
    // dropped whole, not repaired, and the others keep their order and spelling.
    add.headers = {{"Cookie", "a=1\r\nX-Injected: yes"},
                   {"referer", "http://h/"},
                   {"user-agent", std::string("agent\0tail", 10)},
                   {"cookie", "b=2\n"},
                   {"Referer\r", "http://h/"},
                   {"User-Agent", "browser"}};
    const engine::HeaderList sendable{{"referer", "http://h/"}, {"User-Agent", "browser"}};
    const auto id = add_download(shell, add).value();
    EXPECT_EQ(item(id)->headers, sendable);
    // The download runs, with the headers that can be sent.
    ASSERT_TRUE(engine->wait_for_calls(1));
    const auto requests = engine->requests();
    EXPECT_EQ(std::get<engine::DownloadOptions>(requests.front()).headers, sendable);
}

TEST_F(Add, TitlesKindsAndConnections) {
    // A given kind wins over the URL's ending, as with a.m3u8 stored as file. A blank title
    // becomes none, and connections are held between 1 and 32: 0 gives 1 and 33 gives 32.
    const struct {
        const char* url;
        std::optional<std::string> kind;
        std::optional<std::string> title;
        std::uint64_t connections;
        std::string expected_kind;
        std::optional<std::string> expected_title;
        std::uint64_t expected_connections;
    } cases[] = {
        {"http://h/a.mpd", std::nullopt, "   ", 0, "dash", std::nullopt, 1},
        {"https://h/a.zip", std::nullopt, std::nullopt, 32, "file", std::nullopt, 32},
        {"https://h/a.m3u8", "file", "\t", 5, "file", std::nullopt, 5},
        {"https://h/a.zip", "dash", "x", 33, "dash", "x", 32},
    };
    for (const auto& c : cases) {
        auto add = request(c.url, Status::scheduled);
        add.kind = c.kind;
        add.title = c.title;
        add.connections = c.connections;
        const auto stored = item(add_download(shell, add).value()).value();
        EXPECT_EQ(stored.kind, c.expected_kind) << c.url;
        EXPECT_EQ(stored.title, c.expected_title) << c.url;
        EXPECT_EQ(stored.connections, c.expected_connections) << c.url;
    }
}

TEST_F(Add, IdsAreNeverReusedWithinARun) {
    EXPECT_EQ(add("http://h/1", Status::scheduled), 1u);
    downloads().items.lock()->clear();
    put(3, Status::paused);
    put(7, Status::paused);
    // With 3 and 7 in the list, the next id is one above the largest.
    EXPECT_EQ(add("http://h/8", Status::scheduled), 8u);

    // The largest id removed from the list is not given again.
    std::erase_if(*downloads().items.lock(), [](const Item& i) { return i.id == 8; });
    // The list holds 3 and 7 again, so the largest plus one would give 8 a second time; the last
    // id given has to count too.
    EXPECT_EQ(add("http://h/9", Status::scheduled), 9u);

    // Nor is the id of a removed download whose job still runs.
    downloads().items.lock()->clear();
    downloads().running.lock()->emplace(20, engine::StopFlag());
    EXPECT_EQ(add("http://h/21", Status::scheduled), 21u);
    // The entry was put in by hand, so no job will take it out.
    downloads().running.lock()->clear();
}

TEST_F(Add, ScheduledItemIsSavedAndAnnouncedButNotStarted) {
    // With three free slots, only the scheduled status can hold the item back.
    set_max_active(3);
    const auto id = add("http://h/s.zip", Status::scheduled);
    const auto events = item_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, id);
    EXPECT_EQ(events[0].status, Status::scheduled);
    EXPECT_EQ(running_count(), 0u);
    const auto saved = saved_list();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].status, Status::scheduled);
}

TEST_F(Add, QueuedItemWithAFreeSlotStartsBeforeTheIdIsGiven) {
    set_max_active(3);
    const auto id = add("http://h/q.zip");
    const auto events = item_events();
    // At least two, since the running job may already have sent events of its own; only the order
    // of the first two is fixed.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].status, Status::queued);
    EXPECT_EQ(events[1].status, Status::downloading);
    EXPECT_EQ(events[1].id, id);
    EXPECT_EQ(running_count(), 1u);
    // The start itself is saved as well, so the file already says downloading when add returns.
    EXPECT_EQ(saved_list().at(0).status, Status::downloading);
}

TEST_F(Add, AddThatCannotBeSavedIsRefusedUnannouncedAndUnstarted) {
    set_max_active(3);
    const auto kept = add("http://h/kept.zip");
    // Its first progress report, and the save of the output it names, are over before the
    // events are counted.
    ASSERT_TRUE(testing::eventually(
        [&] {
            const auto saved = saved_list();
            return !saved.empty() && saved.front().output.has_value();
        },
        std::chrono::seconds(10)));
    const auto events_before = shell.events().size();
    testing::BlockedSaves blocked(home.data_dir());

    const std::string refusal =
        "لم يُضف التحميل لتعذّر حفظ " + list_path() + ": " + std::string(blocked.cause);
    EXPECT_EQ(add_download(shell, request("http://h/lost-1.zip")).error(), refusal);
    EXPECT_EQ(add_download(shell, request("http://h/lost-2.zip", Status::scheduled)).error(),
              refusal);
    EXPECT_EQ(ids_in_memory(), std::set<std::uint64_t>{kept});
    EXPECT_TRUE(downloads().unsaved_adds.lock()->empty());
    // The page heard nothing of the refused items, only that saving fails.
    const auto all = shell.events();
    const std::vector since(all.begin() + static_cast<std::ptrdiff_t>(events_before), all.end());
    ASSERT_EQ(since.size(), 2u);
    for (const auto& event : since) {
        EXPECT_EQ(event.name, "save-error");
        EXPECT_EQ(parse_strict(event.payload).value(),
                  (JsonValue{{"file", list_path()}, {"error", blocked.cause}}));
    }
    EXPECT_EQ(engine->requests().size(), 1u);
    EXPECT_EQ(running_count(), 1u);

    blocked.lift();
    const auto later = add("http://h/later.zip");
    EXPECT_EQ(ids_saved(), (std::set<std::uint64_t>{kept, later}));
    const auto warnings = events_named("save-error");
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[2].payload, "null");
}

// Adds from many threads while saves fail now and then: every add that was answered with
// an id is in downloads.json, and no refused one is in the list or was started.
TEST_F(Add, EveryAcknowledgedAddSurvivesARestart) {
    set_max_active(100);
    // With downloads.json in place, no rename can put the obstacle there: a folder does not
    // replace a file.
    ASSERT_TRUE(save_downloads(shell));
    testing::BlockedSaves blocked(home.data_dir());
    std::mutex mutex;
    std::set<std::uint64_t> acknowledged;
    std::set<std::string> acknowledged_urls;
    std::atomic<bool> adding = true;
    {
        std::jthread toggler([&] {
            for (int round = 0; adding; ++round) {
                if (round % 2 == 0) {
                    blocked.lift();
                } else {
                    blocked.block();
                }
                std::this_thread::yield();
            }
        });
        std::vector<std::jthread> adders;
        for (int thread = 0; thread < 4; ++thread) {
            adders.emplace_back([&, thread] {
                for (int round = 0; round < 12; ++round) {
                    const auto url = fmt::format("http://h/{}-{}.zip", thread, round);
                    auto id = add_download(shell, request(url));
                    std::scoped_lock lock(mutex);
                    if (id) {
                        acknowledged.insert(*id);
                        acknowledged_urls.insert(url);
                    }
                }
            });
        }
        adders.clear();
        adding = false;
    }
    // A save that a download's start began may still hold the file's temporary name.
    ASSERT_TRUE(testing::eventually([&] { return blocked.block(); }, std::chrono::seconds(10)));
    // The last adds meet a blocked file, and are refused.
    EXPECT_FALSE(add_download(shell, request("http://h/last.zip")));
    EXPECT_EQ(ids_in_memory(), acknowledged);
    const auto saved = ids_saved();
    EXPECT_TRUE(std::ranges::includes(saved, acknowledged));
    for (const auto& started : engine->requests()) {
        EXPECT_TRUE(acknowledged_urls.contains(
            std::visit([](const auto& options) { return options.url; }, started)));
    }
}

} // namespace
} // namespace velmor::manager
