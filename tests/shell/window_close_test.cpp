/*
 * Checks what closing the main window does under each preference, and which tray menu ids have an
 * effect. Preferences are saved through the manager into a temporary home, then the close handler
 * runs on a fake shell that counts hides and exit-path starts. With the tray on, the window hides
 * and a notice appears the first time only; with it off, the exit path starts instead.
 */
#include "app/native/manager/prefs_store.hpp"
#include "app/native/shell/tray_menu.hpp"
#include "app/native/shell/window_close.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/shell/fake_desktop_shell.hpp"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmor::shell {
namespace {

namespace fs = std::filesystem;

class WindowClose : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(home.downloads()); }
    void set_prefs(bool close_to_tray, bool notify) {
        // Starts from the current record, so the fields not set here, such as the one for the
        // shown notice, keep their values.
        auto record = manager::prefs(app);
        record.close_to_tray = close_to_tray;
        record.notify = notify;
        manager::save_prefs(app, record);
    }
    nlohmann::json prefs_file() {
        std::ifstream in(home.data_dir() / "prefs.json");
        return nlohmann::json::parse(in, nullptr, false);
    }

    testing::TempHome home;
    testing::FakeDesktopShell app;
};

TEST_F(WindowClose, ToTrayHidesAndShowsTheBackgroundNoticeOnceEvenWithNotificationsOff) {
    set_prefs(true, false);
    on_main_window_close(app);
    EXPECT_EQ(app.hides(), 1);
    EXPECT_THAT(app.inner().notifications(),
                ::testing::ElementsAre(std::pair<std::string, std::string>(
                    background_notice_title, background_notice_body)));
    // The mark is written to disk and not only kept in memory; this is what lets a later run know
    // of the notice.
    EXPECT_EQ(prefs_file().at("tray_hint_shown"), true);

    on_main_window_close(app);
    EXPECT_EQ(app.hides(), 2);
    // The second close hides again, but the count stays at the one notice from the first.
    EXPECT_EQ(app.inner().notifications().size(), 1u);
    EXPECT_EQ(app.exit_path_starts(), 0);
}

TEST_F(WindowClose, TheNoticeStaysShownAfterARestart) {
    set_prefs(true, true);
    on_main_window_close(app);
    // A new shell shares only the files in the home with the first one, so the missing notice must
    // come from the saved mark.
    testing::FakeDesktopShell restarted;
    on_main_window_close(restarted);
    EXPECT_EQ(restarted.hides(), 1);
    EXPECT_TRUE(restarted.inner().notifications().empty());
}

TEST_F(WindowClose, WithoutTrayStartsTheExitPathAndKeepsTheWindow) {
    set_prefs(false, true);
    on_main_window_close(app);
    EXPECT_EQ(app.exit_path_starts(), 1);
    // The window is left alone here; ending the program is up to the exit path.
    EXPECT_EQ(app.hides(), 0);
    EXPECT_TRUE(app.inner().notifications().empty());
}

TEST_F(WindowClose, TrayMenuActsOnItsExactIds) {
    tray_menu_handler(app, "show");
    EXPECT_EQ(app.inner().window_shows(), 1);
    // Near misses in case, with a trailing blank, empty or with another word: ids are compared
    // whole, so none of them may act.
    for (const std::string_view other : {"Show", "quit ", "", "separator", "exit"}) {
        tray_menu_handler(app, other);
    }
    EXPECT_EQ(app.inner().window_shows(), 1);
    EXPECT_EQ(app.exit_path_starts(), 0);
    tray_menu_handler(app, "quit");
    EXPECT_EQ(app.exit_path_starts(), 1);
}

} // namespace
} // namespace velmor::shell
