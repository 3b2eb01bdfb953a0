/*
 * Checks what power_action_after_finish does once its wait is over: announce a cancel, rehearse
 * when VELMOR_DRY_POWER is "1", or save the list and start systemctl. PATH decides which systemctl
 * can be found, so a recording script or a stub stands in for the real one. The saved list file,
 * the notices and the script's log are the evidence, and the loops remove the list before each
 * case so that an old file cannot pass for a new one.
 */
#include "app/native/manager/settings_commands.hpp"
#include "app/native/services/power/power_action.hpp"
#include "tests/services/schedule/schedule_fixture.hpp"
#include "tests/support/scoped_environment.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace velmor::services {
namespace {

using manager::Status;

// A `systemctl` alone on PATH that records its arguments and whether the list was on the
// disk when it ran.
class RecordingSystemctl {
  public:
    explicit RecordingSystemctl(const std::filesystem::path& list) {
        std::filesystem::create_directory(folder_ / "bin");
        const std::string log = (folder_ / "systemctl.log").string();
        const auto script = folder_ / "bin" / "systemctl";
        // Writes each argument on its own line, then "list-saved" if the list file exists; a
        // shutdown gives "poweroff" and "list-saved". The output goes to a temporary name and is
        // renamed at the end, so record() cannot see a half-written log. mv needs its full path
        // because PATH holds this folder alone; the other commands are built into the shell.
        std::ofstream(script) << "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                              << "[ -f '" << list.string() << "' ] && echo list-saved; } > '" << log
                              << ".tmp'\n/bin/mv '" << log << ".tmp' '" << log << "'\n";
        // A file made by ofstream is not executable, and the script could not be started without
        // this.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        path_.set("PATH", (folder_ / "bin").string());
    }

    // What the run wrote, waiting a while for it to end.
    std::vector<std::string> record() const {
        const auto log = folder_ / "systemctl.log";
        // Waits about 10 s at most (1000 steps of 10 ms). If no log appears, the result is an
        // empty vector, which fails the comparison instead of hanging the test.
        for (int step = 0; step < 1000 && !std::filesystem::exists(log); ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream input(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(input, line);) {
            lines.push_back(line);
        }
        return lines;
    }

  private:
    testing::TempDir folder_;
    // Declared after folder_, so PATH is put back before the folder it names goes away.
    testing::ScopedEnvironment path_;
};

class PowerAction : public testing::ScheduleTest {
  protected:
    // Takes the rehearsal variable out, so that the surroundings of the test run do not decide the
    // outcome, and puts in one item for the saved list to show.
    PowerAction() {
        home.set("VELMOR_DRY_POWER", std::nullopt);
        put(1, Status::paused);
    }

    std::filesystem::path list_file() { return home.data_dir() / "downloads.json"; }
};

TEST_F(PowerAction, ACancelIsAnnouncedWhenTheWaitIsOver) {
    manager::cancel_after(downloads());
    EXPECT_TRUE(shell.events().empty());
    power_action_after_finish(shell, "shutdown", power_wait);

    EXPECT_EQ(notices(), std::vector<std::string>{std::string(power_cancelled_notice)});
    EXPECT_FALSE(runtime().cancel_after);
    // A cancelled action stops before the save, so no list file appears either.
    EXPECT_FALSE(std::filesystem::exists(list_file()));
    EXPECT_FALSE(stubs.ran("systemctl"));

    // A cancel counts for one power action only.
    home.set("VELMOR_DRY_POWER", "1");
    power_action_after_finish(shell, "shutdown", power_wait);
    EXPECT_EQ(notices().back(), "تجربة: كان سيُنفَّذ «إطفاء الجهاز» الآن");
}

TEST_F(PowerAction, ARehearsalSavesTheListAndNamesTheAction) {
    home.set("VELMOR_DRY_POWER", "1");
    // "Shutdown" with a capital letter gives the sleep text: only the exact word "shutdown" means
    // power off, and other words fall to sleep.
    const std::pair<const char*, const char*> cases[] = {
        {"shutdown", "تجربة: كان سيُنفَّذ «إطفاء الجهاز» الآن"},
        {"sleep", "تجربة: كان سيُنفَّذ «سكون الجهاز» الآن"},
        {"Shutdown", "تجربة: كان سيُنفَّذ «سكون الجهاز» الآن"},
    };
    for (const auto& [after, text] : cases) {
        std::filesystem::remove(list_file());
        power_action_after_finish(shell, after, power_wait);
        EXPECT_EQ(notices().back(), text) << after;
        ASSERT_EQ(saved_list().size(), 1u) << after;
    }
    EXPECT_FALSE(stubs.ran("systemctl"));
}

TEST_F(PowerAction, StartsSystemctlWithItsArgumentsAfterSavingTheList) {
    struct Case {
        std::optional<std::string> dry_power;
        const char* after;
        const char* verb;
    };
    // Only the exact text "1" makes a rehearsal: "true", "01", "1 " with a space and the empty
    // text all lead to a real start. "anything" becomes suspend.
    const Case cases[] = {
        {std::nullopt, "shutdown", "poweroff"},
        {"true", "sleep", "suspend"},
        {"01", "shutdown", "poweroff"},
        {"1 ", "anything", "suspend"},
        {"", "sleep", "suspend"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(list_file());
        // A new recorder for each case brings a new folder, so the log of an earlier case cannot
        // answer for this one.
        RecordingSystemctl systemctl(list_file());
        home.set("VELMOR_DRY_POWER", c.dry_power);
        power_action_after_finish(shell, c.after, power_wait);

        EXPECT_EQ(systemctl.record(), (std::vector<std::string>{c.verb, "list-saved"})) << c.after;
        EXPECT_TRUE(notices().empty());
    }
}

TEST_F(PowerAction, AMissingSystemctlIsDroppedSilently) {
    testing::StubPrograms empty;
    power_action_after_finish(shell, "sleep", power_wait);
    // Saving comes before the start and does not depend on it, so the list is there even though no
    // program ran.
    EXPECT_TRUE(std::filesystem::exists(list_file()));
    EXPECT_TRUE(shell.events().empty());
}

} // namespace
} // namespace velmor::services
