/*
 * Runs setup_app against a fake desktop shell and a fake engine, then checks what start-up leaves
 * in memory, on disk and in the tray. The SetupStep fixture owns the temporary home, the engine
 * and the app, and most tests first write files below that home. Since setup_app is given no path,
 * those files must be in place before the call. Results are then read back through
 * app.downloads(), the engine's recorded calls and app.tray().
 */
#include "app/native/manager/prefs_store.hpp"
#include "app/native/shell/setup_app.hpp"
#include "app/native/shell/tray_menu.hpp"
#include "tests/manager/fake_engine.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/shell/fake_desktop_shell.hpp"

#include <fmt/format.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmor::shell {
namespace {

namespace fs = std::filesystem;
using manager::Status;

// Doubled braces are literal braces for fmt. `extra` lands directly behind the added_at number, so
// it must bring its own leading comma: `, "speed": 1234.5` continues the object, while the default
// closes it at once.
std::string item_json(int id, std::string_view status, std::string_view extra = "") {
    return fmt::format(R"({{"id": {}, "url": "http://127.0.0.1:9/{}", "dir": "/tmp",
        "status": "{}", "done": 500, "connections": 4, "added_at": 1700000000{}}})",
                       id, id, status, extra);
}

const std::function<void()> no_socket_service = [] {};

class SetupStep : public ::testing::Test {
  protected:
    fs::path list_path() const { return home.data_dir() / "downloads.json"; }
    void write_list(const std::string& text) {
        fs::create_directories(home.data_dir());
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before a test goes on to setup_app.
        std::ofstream(list_path(), std::ios::binary) << text;
    }
    // Returns a copy, so tests can index and compare the items without keeping the result of
    // lock() alive.
    std::vector<manager::Item> items() { return *app.downloads().items.lock(); }

    // Members are destroyed in reverse order: the app goes first, then this reference to the
    // engine, and the home last.
    testing::TempHome home;
    std::shared_ptr<testing::FakeEngine> engine = std::make_shared<testing::FakeEngine>();
    testing::FakeDesktopShell app{engine};
};

TEST_F(SetupStep, RestoresTheListWithInterruptedDownloadsPaused) {
    // Item 7 carries a non-zero speed and active count to show that both are reset on loading. The
    // whitespace after the closing bracket must be accepted, unlike the trailing word in the next
    // test.
    write_list("[" + item_json(7, "downloading", R"(, "speed": 1234.5, "active": 4,
        "total": 1000, "segments": [[0, 500, 1000]], "output": "/tmp/a.bin")") +
               "," + item_json(3, "scheduled") + "," + item_json(5, "paused") + "," +
               item_json(9, "done") + "," + item_json(4, "error") + "]\n \t");
    ASSERT_TRUE(setup_app(app, no_socket_service));

    const auto list = items();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_THAT(list, ::testing::Each(::testing::Field(&manager::Item::speed, 0.0)));
    EXPECT_THAT(list, ::testing::Each(::testing::Field(&manager::Item::active, 0u)));
    // The ids are deliberately unsorted, so this also checks that the order of the file is kept.
    // Only item 7 changes status.
    const std::vector<std::pair<std::uint64_t, Status>> expected{{7, Status::paused},
                                                                 {3, Status::scheduled},
                                                                 {5, Status::paused},
                                                                 {9, Status::done},
                                                                 {4, Status::error}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list[i].id, expected[i].first);
        EXPECT_EQ(list[i].status, expected[i].second);
    }
    EXPECT_EQ(list[0].done, 500u);
    EXPECT_EQ(list[0].output, "/tmp/a.bin");
    EXPECT_EQ(list[0].segments.size(), 1u);
    EXPECT_EQ(*app.downloads().data_file.lock(), list_path());
    EXPECT_FALSE(engine->wait_for_calls(1)) << "only queued downloads start";
}

TEST_F(SetupStep, ListsThatDoNotReadGiveAnEmptyListAndAreSetAside) {
    // In turn: an empty file, text after the array, an object instead of an array, an unknown
    // status, and a known status in the wrong case. One unreadable item is enough to reject the
    // whole list.
    for (const std::string& text :
         std::vector<std::string>{"", "[] trailing", "{}", "[" + item_json(1, "running") + "]",
                                  "[" + item_json(1, "Paused") + "]"}) {
        SCOPED_TRACE(text);
        // Each text gets its own home and app. In a shared folder the files set aside would add
        // up, and the second pass would count 2 instead of 1.
        testing::TempHome case_home;
        testing::FakeDesktopShell case_app;
        fs::create_directories(case_home.data_dir());
        std::ofstream(case_home.data_dir() / "downloads.json", std::ios::binary) << text;
        ASSERT_TRUE(setup_app(case_app, no_socket_service));
        EXPECT_TRUE(case_app.downloads().items.lock()->empty());
        int set_aside = 0;
        for (const auto& entry : fs::directory_iterator(case_home.data_dir())) {
            // The comparison adds 1 for a match and 0 otherwise; only the prefix is compared
            // because the rest of the name varies.
            set_aside += entry.path().filename().string().starts_with("downloads.json.bad-");
        }
        EXPECT_EQ(set_aside, 1);
        EXPECT_FALSE(fs::exists(case_home.data_dir() / "downloads.json"));
    }
}

TEST_F(SetupStep, FirstStartCreatesNothingAndUsesTheDefaults) {
    ASSERT_TRUE(setup_app(app, no_socket_service));
    EXPECT_TRUE(items().empty());
    // A missing list is no error and leaves no trace, whereas an existing but empty file is set
    // aside.
    EXPECT_FALSE(fs::exists(home.data_dir()));
    const auto prefs = *app.downloads().prefs.lock();
    ASSERT_TRUE(prefs);
    EXPECT_TRUE(prefs->close_to_tray);
    EXPECT_EQ(prefs->max_active, 3u);
}

TEST_F(SetupStep, StartsQueuedDownloadsAfterTheLegacyListIsCopied) {
    fs::create_directories(home.legacy_dir());
    std::ofstream(home.legacy_dir() / "downloads.json")
        << "[" << item_json(2, "queued") << "," << item_json(6, "paused") << "]";
    ASSERT_TRUE(setup_app(app, no_socket_service));
    // Waiting for the engine call first makes sure the queued item has been started before its
    // status is read.
    ASSERT_TRUE(engine->wait_for_calls(1));
    EXPECT_EQ(items()[0].status, Status::downloading);
    EXPECT_EQ(items()[1].status, Status::paused);
    app.inner().stop_all_and_wait();
}

TEST_F(SetupStep, RemovesTheWorkFolderOfAnInterruptedToolsInstallation) {
    const fs::path tools = home.home() / ".local" / "share" / "dev.tobri.velmor" / "ffmpeg";
    // Both folders get the same two files, so only the folder name can decide which one is
    // removed.
    for (const fs::path& folder : {tools / ".new-Ab12Cd" / "bin", tools / "bin"}) {
        fs::create_directories(folder);
        std::ofstream(folder / "ffmpeg") << "tool";
        std::ofstream(folder / "ffprobe") << "tool";
    }
    ASSERT_TRUE(setup_app(app, no_socket_service));
    EXPECT_FALSE(fs::exists(tools / ".new-Ab12Cd"));
    EXPECT_TRUE(fs::exists(tools / "bin" / "ffmpeg"));
    EXPECT_TRUE(fs::exists(tools / "bin" / "ffprobe"));
}

TEST_F(SetupStep, InstallsTheTrayWithItsMenu) {
    ASSERT_TRUE(setup_app(app, no_socket_service));
    const auto tray = app.tray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->id, "main");
    EXPECT_EQ(tray->tooltip, "Velmor — مدير التحميل");
    // Reducing the entries to id and text lets one ElementsAre check content, count and order
    // together.
    std::vector<std::pair<std::string, std::string>> menu;
    for (const auto& entry : tray->menu) {
        menu.emplace_back(entry.id, entry.text);
    }
    EXPECT_THAT(menu, ::testing::ElementsAre(
                          std::pair<std::string, std::string>{"show", "إظهار Velmor"},
                          std::pair<std::string, std::string>{"pause_all", "إيقاف الكل مؤقتًا"},
                          std::pair<std::string, std::string>{"resume_all", "استئناف الكل"},
                          std::pair<std::string, std::string>{"", ""},
                          std::pair<std::string, std::string>{"quit", "خروج"}));
    EXPECT_EQ(tray->secondary_activate, "show");
}

TEST_F(SetupStep, ATrayThatCannotBeBuiltFailsTheStepAfterTheSocketServiceStarted) {
    app.tray_error = "no tray";
    // Without this flag, the expectations inside the callback would pass unnoticed if it were
    // never called.
    bool socket_service_started = false;
    const auto result = setup_app(app, [&] {
        // Started once the list and the preferences are in place, before the queue runs.
        EXPECT_EQ(*app.downloads().data_file.lock(), list_path());
        EXPECT_TRUE(app.downloads().prefs.lock()->has_value());
        socket_service_started = true;
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no tray");
    EXPECT_TRUE(socket_service_started);
}

} // namespace
} // namespace velmor::shell
