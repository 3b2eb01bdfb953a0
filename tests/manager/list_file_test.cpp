/*
 * Checks that the download list is read from disk, written back, and that saves that fail are
 * reported. load_download_list also sets the path that save_downloads writes to, so tests that
 * save call it first, and a save without it writes nothing. The list and the path are held in the
 * fake shell's Downloads, while the files lie in a temporary home folder.
 */
#include "app/native/manager/list_file.hpp"
#include "platform/file.hpp"
#include "tests/manager/blocked_saves.hpp"
#include "tests/manager/fake_shell.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/support/file_text.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace velmor::manager {
namespace {

namespace fs = std::filesystem;

// Speed and active are set to values other than zero so that a reset on loading can be seen.
Item make_item(std::uint64_t id, Status status) {
    Item item;
    item.id = id;
    item.url = "http://h/" + std::to_string(id);
    item.dir = "/d";
    item.status = status;
    item.connections = 1;
    item.speed = 99.5;
    item.active = 3;
    return item;
}

class ListFile : public ::testing::Test {
  protected:
    fs::path list_path() const { return home.data_dir() / "downloads.json"; }
    void write_list(const std::string& text) { testing::write_file(list_path(), text); }
    // The placeholder is not a valid list, so a missing file cannot pass for an empty one.
    std::string read_list() { return platform::read_whole_file(list_path()).value_or("<none>"); }
    // Needs the data folder to exist, as the directory iterator throws otherwise. Only the prefix
    // is compared, since the rest of the name varies.
    std::vector<fs::path> set_aside_files() {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(home.data_dir())) {
            if (entry.path().filename().string().starts_with("downloads.json.bad-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    testing::TempHome home;
    testing::FakeShell shell;
    // Bound to a part of shell, which therefore has to be declared before it.
    Downloads& downloads = shell.downloads();
};

TEST_F(ListFile, LoadNormalisesSpeedActiveAndDownloading) {
    write_list(serialize_item_list({make_item(4, Status::downloading), make_item(2, Status::error),
                                    make_item(9, Status::queued)})
                   .value());
    load_download_list(downloads, home.data_dir());
    const auto items = *downloads.items.lock();
    ASSERT_EQ(items.size(), 3u);
    // Items keep the order of the file, here 4, 2, 9, and are not sorted by id.
    EXPECT_EQ(items[0].id, 4u);
    // No job is behind a freshly loaded item, so downloading turns into paused; the other statuses
    // here stay as they were.
    EXPECT_EQ(items[0].status, Status::paused);
    EXPECT_EQ(items[1].status, Status::error);
    EXPECT_EQ(items[2].status, Status::queued);
    for (const auto& item : items) {
        EXPECT_EQ(item.speed, 0.0);
        EXPECT_EQ(item.active, 0u);
    }
    EXPECT_EQ(*downloads.data_file.lock(), list_path());
}

TEST_F(ListFile, MissingFileGivesAnEmptyList) {
    load_download_list(downloads, home.data_dir());
    EXPECT_TRUE(downloads.items.lock()->empty());
    EXPECT_EQ(*downloads.data_file.lock(), list_path());
    // Loading only reads: the folder is first made by a save.
    EXPECT_FALSE(fs::exists(home.data_dir()));
}

TEST_F(ListFile, UnreadableFileIsSetAsideBeforeTheNextSave) {
    // Well-formed JSON with every field in place but a status name that does not exist; one such
    // item makes the whole file unreadable.
    const std::string unknown_status =
        R"([{"id":1,"url":"u","dir":"/d","status":"stopped","done":0,"connections":1,)"
        R"("added_at":1}])";
    // The arrays are balanced but nested 200,000 deep inside one item. A parser that called itself
    // for each level could run out of stack here instead of reporting an error.
    const std::string deep_in_an_item =
        R"([{"id":1,"url":"u","dir":"/d","status":"done","done":0,"connections":1,)"
        R"("added_at":1,"x":)" +
        std::string(200'000, '[') + std::string(200'000, ']') + "}]";
    // An empty file counts as unreadable, unlike a missing one. The explicit length keeps the zero
    // byte and the text behind it; cut at that byte, the text would be a valid empty list.
    const std::string cases[] = {
        unknown_status,  "\xEF\xBB\xBF[]", "{}", "[] []", "[", "", std::string("[]\0 not json", 13),
        deep_in_an_item,
    };
    for (const auto& text : cases) {
        // Clears what the last case set aside, so that exactly one such file is expected each
        // time.
        fs::remove_all(home.data_dir());
        write_list(text);
        load_download_list(downloads, home.data_dir());
        EXPECT_TRUE(downloads.items.lock()->empty()) << text;
        const auto aside = set_aside_files();
        ASSERT_EQ(aside.size(), 1u) << text;
        EXPECT_EQ(platform::read_whole_file(aside[0]).value(), text);

        save_downloads(shell);
        EXPECT_EQ(read_list(), "[]");
        // The save writes a new list and leaves the file that was set aside in place.
        EXPECT_EQ(set_aside_files().size(), 1u);
    }
}

TEST_F(ListFile, VisitingTheList) {
    // White space may surround the list, but an item without its fields or further text after the
    // list is an error.
    EXPECT_EQ(visit_item_list(" \t\r\n[]\n ").value().size(), 0u);
    EXPECT_FALSE(visit_item_list("[{}]"));
    EXPECT_FALSE(visit_item_list("[] x"));
}

TEST_F(ListFile, SaveWithoutAPathWritesNothing) {
    downloads.items.lock()->push_back(make_item(1, Status::queued));
    save_downloads(shell);
    EXPECT_FALSE(fs::exists(home.home() / ".config"));
}

TEST_F(ListFile, SaveCreatesAPrivateFolderAndFile) {
    load_download_list(downloads, home.data_dir());
    save_downloads(shell);
    EXPECT_EQ(read_list(), "[]");
    EXPECT_EQ(fs::status(home.data_dir()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(list_path()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    downloads.items.lock()->push_back(make_item(1, Status::queued));
    save_downloads(shell);
    EXPECT_EQ(read_list(), serialize_item_list({make_item(1, Status::queued)}).value());
    EXPECT_FALSE(fs::exists(home.data_dir() / "downloads.json.tmp"));
}

TEST_F(ListFile, ListThatCannotBeWrittenLeavesTheFileAlone) {
    load_download_list(downloads, home.data_dir());
    downloads.items.lock()->push_back(make_item(1, Status::queued));
    save_downloads(shell);
    const auto before = read_list();
    auto bad = make_item(2, Status::queued);
    // The byte 0xFE never occurs in UTF-8, so this path has no JSON form and the save fails while
    // making the text, before the file is touched.
    bad.dir = "/d/\xfe";
    downloads.items.lock()->push_back(bad);
    const auto saved = save_downloads(shell);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().file, list_path());
    EXPECT_FALSE(saved.error().cause.empty());
    EXPECT_EQ(read_list(), before);
}

TEST_F(ListFile, EveryFailedSaveIsToldAndSoIsTheFirstThatWorksAgain) {
    load_download_list(downloads, home.data_dir());
    ASSERT_TRUE(save_downloads(shell));
    testing::BlockedSaves blocked(home.data_dir());
    downloads.items.lock()->push_back(make_item(1, Status::queued));
    for (int round = 0; round < 3; ++round) {
        const auto saved = save_downloads(shell);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().file, list_path());
        EXPECT_EQ(saved.error().cause, blocked.cause);
    }
    // After three failed saves the file still holds the last list that was written, without item
    // 1.
    EXPECT_EQ(read_list(), "[]");
    const std::string warning =
        nlohmann::json{{"error", blocked.cause}, {"file", list_path()}}.dump();
    const auto told = [&] {
        std::vector<std::string> payloads;
        for (const auto& event : shell.events()) {
            EXPECT_EQ(event.name, "save-error");
            payloads.push_back(event.payload);
        }
        return payloads;
    };
    EXPECT_EQ(told(), std::vector<std::string>(3, warning));

    blocked.lift();
    EXPECT_TRUE(save_downloads(shell));
    EXPECT_TRUE(save_downloads(shell));
    EXPECT_EQ(visit_item_list(read_list()).value().size(), 1u);
    blocked.block();
    EXPECT_FALSE(save_downloads(shell));
    // Three failures give three warnings, the first success gives "null", the second success gives
    // nothing, and the next failure warns again.
    EXPECT_EQ(told(), (std::vector<std::string>{warning, warning, warning, "null", warning}));
}

TEST_F(ListFile, ConcurrentSavesNeverInterleave) {
    load_download_list(downloads, home.data_dir());
    std::vector<std::jthread> savers;
    for (int thread = 0; thread < 8; ++thread) {
        savers.emplace_back([this, thread] {
            for (int round = 0; round < 10; ++round) {
                auto item =
                    make_item(static_cast<std::uint64_t>(thread * 100 + round), Status::queued);
                // Lengths range from 0 to 3,600 extra characters, so parts of two saves mixed in
                // one file would hardly parse as a list.
                item.url.append(static_cast<std::size_t>(round * 400), 'x');
                downloads.items.lock()->push_back(item);
                save_downloads(shell);
            }
        });
    }
    // Destroying the jthreads joins them, so all saves are over before the file is read.
    savers.clear();
    const auto items = visit_item_list(read_list());
    ASSERT_TRUE(items) << items.error();
    // Each push is followed by a save of its own, so the final file must hold all 8 × 10 items.
    EXPECT_EQ(items->size(), 80u);
}

} // namespace
} // namespace velmor::manager
