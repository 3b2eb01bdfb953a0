/*
 * Runs the add, remove, redownload and list commands by name and follows their effect on the list
 * in memory, the saved list, the preferences, the item events and the files on disk. Tests either
 * create items through add or place them straight into the list with put(), which sends no event.
 * A new item may move on as soon as it is queued, so its starting values are taken from its first
 * event and not from the list. Where a job is running, file checks wait until the shell is idle.
 */
#include "app/native/manager/download_commands.hpp"
#include "tests/manager/command_harness.hpp"

#include <gtest/gtest.h>

namespace velmor::manager {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Compared as whole text with the reply, so a change of wording in the command has to be made here
// too.
constexpr std::string_view not_found = "التحميل غير موجود";
constexpr std::string_view url_message = "الرابط يجب أن يبدأ بـ http:// أو https://";

class DownloadCommands : public testing::CommandTest {
  protected:
    // The item as its first `item` event announced it.
    std::optional<Item> first_announced(std::uint64_t id) {
        // Goes through the events in the order sent and stops at the first match; a later event
        // for the same id may already carry another status.
        for (const Item& announced : item_events()) {
            if (announced.id == id) {
                return announced;
            }
        }
        return std::nullopt;
    }

    json add_args(const std::string& dir, std::uint64_t connections, const std::string& when) {
        return {{"url", " http://h/a.bin\n"},
                {"dir", dir},
                {"connections", connections},
                {"when", when}};
    }

    static fs::path with_suffix(const fs::path& path, std::string_view suffix) {
        fs::path result = path;
        // Appends to the name itself: "file1" becomes "file1.part". The / operator would make a
        // child path instead.
        result += suffix;
        return result;
    }
};

TEST_F(DownloadCommands, AddQueuesOrSchedulesAndRemembersFolderAndConnections) {
    const fs::path other = home.root() / "other";
    fs::create_directory(other);
    struct Case {
        std::uint64_t connections;
        const char* when;
        std::uint64_t stored_connections;
        Status announced;
    };
    // Connections are held to 1 through 32, so 0 is stored as 1, and 33 and 64 as 32. Just the
    // exact word "schedule" schedules; another case, a trailing space, an empty text or "now"
    // queues the download.
    const Case cases[] = {
        {0, "now", 1, Status::queued},           {1, "", 1, Status::queued},
        {32, "schedule", 32, Status::scheduled}, {33, "Schedule", 32, Status::queued},
        {64, "schedule ", 32, Status::queued},
    };
    std::uint64_t expected_id = 1;
    for (const Case& test : cases) {
        // The folder is wrapped in an em space, a plain space and a tab, so trimming has to handle
        // Unicode white space as well as ASCII.
        const auto id =
            call("add", add_args("\u2003 " + other.string() + " \t", test.connections, test.when));
        ASSERT_EQ(id, ReplyValue(expected_id)) << test.when;
        const auto announced = first_announced(expected_id);
        ASSERT_TRUE(announced.has_value());
        EXPECT_EQ(announced->status, test.announced) << test.when;
        EXPECT_EQ(announced->dir, other);
        EXPECT_EQ(announced->url, "http://h/a.bin");
        EXPECT_EQ(announced->connections, test.stored_connections);
        EXPECT_EQ(announced->source, "app");
        // The preferences keep the cleaned values: the trimmed folder and the limited connection
        // count, for example 32 after a request for 64.
        EXPECT_EQ(prefs(shell).dir, other);
        EXPECT_EQ(prefs(shell).connections, test.stored_connections);
        ++expected_id;
    }
}

TEST_F(DownloadCommands, AFailingAddChangesNothing) {
    // Stores 5 connections, while the failing adds ask for 2, so an add that saved the preferences
    // before checking its arguments would change the file.
    ASSERT_EQ(call("set_defaults", {{"dir", folder().string()}, {"connections", 5}}),
              ReplyValue(nullptr));
    const std::string prefs_before = testing::read_file(prefs_path());
    const std::string missing = (home.root() / "missing").string();
    // The folder exists, so the URL scheme is the one fault here; the next call turns this round
    // with a good URL and a folder that was not created.
    EXPECT_EQ(call("add", {{"url", "ftp://h/a"},
                           {"dir", folder().string()},
                           {"connections", 2},
                           {"when", "now"}}),
              ReplyValue(std::unexpected(std::string(url_message))));
    EXPECT_EQ(
        call("add",
             {{"url", "http://h/a"}, {"dir", " " + missing}, {"connections", 2}, {"when", "now"}}),
        ReplyValue(std::unexpected("المجلد غير موجود: " + missing)));
    EXPECT_EQ(testing::read_file(prefs_path()), prefs_before);
    EXPECT_TRUE(downloads().items.lock()->empty());
    EXPECT_TRUE(shell.events().empty());
}

TEST_F(DownloadCommands, RemoveDeletesPartialFilesAndTheFinishedFileOnlyOnRequest) {
    struct Case {
        Status status;
        bool with_output;
        bool delete_file;
        bool file_stays;
        bool partials_stay;
    };
    // An unfinished download loses its .part and .vlm files, but the file under the final name
    // stays even when deletion is asked for, as the error case shows. A finished one loses just
    // that file, and only on request. Without an output path nothing on disk is touched.
    const Case cases[] = {
        {Status::paused, true, false, true, false}, {Status::error, true, true, true, false},
        {Status::queued, true, false, true, false}, {Status::done, true, false, true, true},
        {Status::done, true, true, false, true},    {Status::queued, false, true, true, true},
    };
    std::uint64_t id = 1;
    for (const Case& test : cases) {
        const fs::path file = folder() / ("file" + std::to_string(id));
        for (const char* suffix : {"", ".part", ".vlm"}) {
            // All three files exist in each case, whatever the status, so what is left afterwards
            // shows exactly which ones the command deleted.
            testing::write_file(with_suffix(file, suffix), "x");
        }
        put(id, test.status, [&](Item& entry) {
            if (test.with_output) {
                entry.output = file;
            }
        });
        EXPECT_EQ(call("remove", {{"id", id}, {"deleteFile", test.delete_file}}),
                  ReplyValue(nullptr));
        EXPECT_EQ(fs::exists(file), test.file_stays) << id;
        EXPECT_EQ(fs::exists(with_suffix(file, ".part")), test.partials_stay) << id;
        EXPECT_EQ(fs::exists(with_suffix(file, ".vlm")), test.partials_stay) << id;
        EXPECT_FALSE(item(id).has_value());
        // The item must be gone from the file as well, or it would be back the next time the list
        // is loaded.
        EXPECT_TRUE(
            std::ranges::none_of(saved_list(), [&](const Item& saved) { return saved.id == id; }));
        ++id;
    }
    EXPECT_TRUE(shell.events().empty());
}

TEST_F(DownloadCommands, RemovingAnUnknownIdDoesNotRewriteTheList) {
    put(1, Status::queued);
    fs::create_directories(home.data_dir());
    // This text is not a list, so any save, even of an unchanged list, would replace it and show
    // up below.
    testing::write_file(list_path(), "as it was");
    EXPECT_EQ(call("remove", {{"id", 2}, {"deleteFile", true}}), ReplyValue(nullptr));
    EXPECT_EQ(testing::read_file(list_path()), "as it was");
    EXPECT_TRUE(item(1).has_value());
}

TEST_F(DownloadCommands, RemovingARunningDownloadStopsItAndItsJobDeletesThePartialFiles) {
    put(1, Status::queued);
    ASSERT_EQ(call("start_now", {{"id", 1}}), ReplyValue(nullptr));
    // The removal has to meet a job that is already inside the engine; without this wait it could
    // come before the engine call.
    ASSERT_TRUE(engine->wait_for_calls(1));
    const fs::path output = folder() / "1";
    // The scripted engine reports an output path but writes nothing, so the partial files are made
    // by hand at the place it reports.
    for (const char* suffix : {".part", ".vlm"}) {
        testing::write_file(with_suffix(output, suffix), "x");
    }

    EXPECT_EQ(call("remove", {{"id", 1}, {"deleteFile", false}}), ReplyValue(nullptr));
    // The reply does not wait for the job: the item has left memory and the saved list while the
    // engine may still be stopping.
    EXPECT_FALSE(item(1).has_value());
    EXPECT_TRUE(saved_list().empty());
    // The partial files are checked after this wait because the ending job deletes them.
    shell.wait_idle();
    EXPECT_FALSE(fs::exists(with_suffix(output, ".part")));
    EXPECT_FALSE(fs::exists(with_suffix(output, ".vlm")));
    // Checked again because the job's last update must not bring the removed item back.
    EXPECT_FALSE(item(1).has_value());
    EXPECT_TRUE(downloads().removed_while_running.lock()->empty());
}

TEST_F(DownloadCommands, RedownloadCopiesTheDownloadAsANewQueuedOne) {
    const engine::HeaderList headers{{"cookie", "a=1"}, {"referer", "http://h/"}};
    put(4, Status::done, [&](Item& entry) {
        entry.url = "http://h/list.m3u8";
        entry.source = "browser";
        entry.headers = headers;
        // The kind says dash while the URL ends in .m3u8, so a kind worked out afresh from the URL
        // instead of copied would be noticed.
        entry.kind = "dash";
        entry.title = " Title ";
        entry.connections = 7;
        entry.output = folder() / "old.mp4";
    });
    const Item old = *item(4);
    // The new id is one above the 4 already in the list.
    ASSERT_EQ(call("redownload", {{"id", 4}}), ReplyValue(5));
    const auto announced = first_announced(5);
    ASSERT_TRUE(announced.has_value());
    EXPECT_EQ(announced->status, Status::queued);
    // The source is not copied: the old item came from "browser", the new one counts as added in
    // the app. The output is left empty too, so the copy does not claim the old file.
    EXPECT_EQ(announced->source, "app");
    EXPECT_EQ(announced->url, old.url);
    EXPECT_EQ(announced->dir, old.dir);
    EXPECT_EQ(announced->headers, headers);
    EXPECT_EQ(announced->kind, "dash");
    EXPECT_EQ(announced->title, " Title ");
    EXPECT_EQ(announced->connections, 7u);
    EXPECT_EQ(announced->output, std::nullopt);
    const Item kept = *item(4);
    EXPECT_EQ(kept.status, Status::done);
    EXPECT_EQ(kept.source, "browser");
    EXPECT_EQ(kept.output, old.output);

    EXPECT_EQ(call("redownload", {{"id", 9}}), ReplyValue(std::unexpected(std::string(not_found))));
}

TEST_F(DownloadCommands, RedownloadRefusesAFolderThatIsGone) {
    // The path is named but not created, so the copy fails on the folder check.
    const fs::path gone = home.root() / "gone";
    put(1, Status::done, [&](Item& entry) { entry.dir = gone; });
    EXPECT_EQ(call("redownload", {{"id", 1}}),
              ReplyValue(std::unexpected("المجلد غير موجود: " + gone.string())));
    EXPECT_EQ(downloads().items.lock()->size(), 1u);
}

TEST_F(DownloadCommands, ListGivesEveryItemInListOrder) {
    // Id 3 goes in before id 1, so a reply sorted by id would fail.
    put(3, Status::queued);
    put(1, Status::done, [](Item& entry) { entry.title = "t"; });
    const auto reply = call("list", json());
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->size(), 2u);
    EXPECT_EQ((*reply)[0], item_to_json(*item(3)));
    EXPECT_EQ((*reply)[1], item_to_json(*item(1)));
    // Fixes the text form as well: id comes first, then url, with no spaces between them.
    EXPECT_EQ(compact_text(*reply).value().substr(0, 18), R"([{"id":3,"url":"ht)");
}

} // namespace
} // namespace velmor::manager
