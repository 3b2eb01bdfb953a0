/*
 * Sends settings commands to a shell under test and checks both the reply and what ends up in
 * prefs.json. Each test goes through call(), which takes a command name and JSON arguments and
 * gives a ReplyValue: null on success, an unexpected message on refusal. saved_prefs() then reads
 * the file anew, so a change made only in memory does not pass. Calls within a test share one
 * shell and one file, so their order matters.
 */
#include "app/native/manager/prefs_store.hpp"
#include "app/native/manager/settings_commands.hpp"
#include "tests/manager/command_harness.hpp"

#include <gtest/gtest.h>

namespace velmor::manager {
namespace {

using nlohmann::json;

// Replies are compared with these texts in full, so a change of wording in the command has to be
// made here too.
constexpr std::string_view time_message = "الوقت يجب أن يكون بصيغة ساعة:دقيقة، مثل 02:00";
constexpr std::string_view after_message = "خيار ما بعد الانتهاء غير معروف";

class SettingsCommands : public testing::CommandTest {
  protected:
    // prefs.json as the program would read it at its next start.
    Prefs saved_prefs() {
        auto value = parse_strict(testing::read_file(prefs_path()));
        EXPECT_TRUE(value.has_value());
        auto record = visit_prefs(*value);
        EXPECT_TRUE(record.has_value()) << record.error();
        return record.value_or(Prefs{});
    }

    // Builds a complete set_schedule argument in which only the times and the after choice vary. A
    // discarded `stop` leaves the key out, while a null one is sent as null, so both inputs can be
    // tested.
    static json schedule_args(json start, json stop, std::string after = "none") {
        json schedule = {{"enabled", true},
                         {"start", std::move(start)},
                         {"days", {true, false, true, false, true, false, true}},
                         {"after", std::move(after)}};
        if (!stop.is_discarded()) {
            schedule["stop"] = std::move(stop);
        }
        return {{"schedule", schedule}};
    }
};

// The queue limit is brought into 1 to 16, as 0 gives 1 and 17 gives 16, while the speed limit is
// stored as given. The largest 64-bit value checks that the number stays an integer on its way
// through JSON: as a double it would round up to 18446744073709551616.
TEST_F(SettingsCommands, SetLimitsClampsTheQueueLimitAndSetsTheLimiterAtOnce) {
    struct Case {
        std::uint64_t max_active;
        std::uint64_t speed_limit;
        std::uint64_t saved_max_active;
    };
    for (const Case& test : {Case{0, 1, 1}, Case{1, 0, 1}, Case{16, 1048576, 16}, Case{17, 5, 16},
                             Case{100, 0, 16}, Case{3, 18446744073709551615ull, 3}}) {
        ASSERT_EQ(
            call("set_limits", {{"maxActive", test.max_active}, {"speedLimit", test.speed_limit}}),
            ReplyValue(nullptr));
        EXPECT_EQ(shell.downloads().limiter->rate(), test.speed_limit);
        EXPECT_EQ(saved_prefs().max_active, test.saved_max_active);
        EXPECT_EQ(saved_prefs().speed_limit, test.speed_limit);
        EXPECT_EQ(prefs(shell).max_active, test.saved_max_active);
    }
}

TEST_F(SettingsCommands, SetDefaultsNeedsAnExistingFolderAndClampsConnections) {
    const auto folder = home.root() / "picked";
    std::filesystem::create_directory(folder);
    testing::write_file(home.root() / "file", "x");

    // A path that does not exist and a regular file get the same refusal, which names the path
    // without the blanks around it.
    for (const auto& missing : {home.root() / "nowhere", home.root() / "file"}) {
        EXPECT_EQ(
            call("set_defaults", {{"dir", " " + missing.string() + "\t"}, {"connections", 4}}),
            ReplyValue(std::unexpected("المجلد غير موجود: " + missing.string())));
    }
    // Has to come before the accepted calls below, which create the file.
    EXPECT_FALSE(std::filesystem::exists(prefs_path()));

    for (const auto& [given, saved] : {std::pair{0, 1}, {1, 1}, {32, 32}, {33, 32}}) {
        ASSERT_EQ(call("set_defaults",
                       {{"dir", "\u00a0 " + folder.string() + " \n"}, {"connections", given}}),
                  ReplyValue(nullptr));
        EXPECT_EQ(saved_prefs().dir, folder);
        EXPECT_EQ(saved_prefs().connections, static_cast<std::uint64_t>(saved));
    }
}

TEST_F(SettingsCommands, SetScheduleChecksTimesAndStoresThemWithTwoDigits) {
    struct Case {
        json start;
        json stop; // discarded: the key is left out
        std::optional<std::string> saved_start;
        std::optional<std::string> saved_stop;
    };
    const json absent = json(json::value_t::discarded);
    // Single digits are padded, so 9:5 is stored as 09:05. A stop left out and a null stop both
    // store none, and a stop earlier than the start, as in 23:59 to 07:30, is accepted.
    const Case accepted[] = {
        {"2:00", absent, "02:00", std::nullopt}, {"02:00", nullptr, "02:00", std::nullopt},
        {"0:0", "9:5", "00:00", "09:05"},        {"23:59", "07:30", "23:59", "07:30"},
        {"10:00", "2:00", "10:00", "02:00"},
    };
    for (const Case& test : accepted) {
        ASSERT_EQ(call("set_schedule", schedule_args(test.start, test.stop)), ReplyValue(nullptr))
            << test.start;
        const Schedule saved = saved_prefs().schedule;
        EXPECT_EQ(saved.start, test.saved_start);
        EXPECT_EQ(saved.stop, test.saved_stop);
        EXPECT_TRUE(saved.enabled);
        EXPECT_EQ(saved.days, (std::array{true, false, true, false, true, false, true}));
    }

    const std::string before = testing::read_file(prefs_path());
    // Each text is tried as the start and as the stop. Nothing is trimmed, unlike the folder in
    // set_defaults, and an empty stop is an error where a null one is not.
    for (const char* bad : {"24:00", "12:60", "12", "12:00:00", "12:00 ", " 12:00", "", ":",
                            "1:", ":30", "123:00", "12:345", "+1:00", "1a:00", "١٢:٠٠"}) {
        EXPECT_EQ(call("set_schedule", schedule_args(bad, absent)),
                  ReplyValue(std::unexpected(std::string(time_message))))
            << bad;
        EXPECT_EQ(call("set_schedule", schedule_args("02:00", bad)),
                  ReplyValue(std::unexpected(std::string(time_message))))
            << bad;
    }
    // With both the stop and the after choice wrong, the time message comes back, so times are
    // checked first.
    EXPECT_EQ(call("set_schedule", schedule_args("02:00", "25:00", "reboot")),
              ReplyValue(std::unexpected(std::string(time_message))));
    for (const char* after : {"Sleep", "sleep ", "", "reboot"}) {
        EXPECT_EQ(call("set_schedule", schedule_args("02:00", absent, after)),
                  ReplyValue(std::unexpected(std::string(after_message))))
            << after;
    }
    EXPECT_EQ(testing::read_file(prefs_path()), before);
    for (const char* after : {"none", "sleep", "shutdown"}) {
        EXPECT_EQ(call("set_schedule", schedule_args("02:00", absent, after)), ReplyValue(nullptr));
        EXPECT_EQ(saved_prefs().schedule.after, after);
    }
}

TEST_F(SettingsCommands, SetViewPrefsChangesOnlyWhatIsGiven) {
    ASSERT_EQ(call("set_view_prefs", {{"theme", "blue"}}), ReplyValue(nullptr));
    EXPECT_EQ(saved_prefs(), prefs(shell));
    EXPECT_EQ(saved_prefs().theme, "system");

    ASSERT_EQ(call("set_view_prefs", {{"sound", false}}), ReplyValue(nullptr));
    Prefs expected = prefs(shell);
    EXPECT_FALSE(expected.sound);
    // Undoing the one change in a copy and comparing the whole record with the defaults shows that
    // the call touched nothing but the sound.
    expected.sound = true;
    EXPECT_EQ(expected, Prefs{.dir = home.downloads()});

    ASSERT_EQ(call("set_view_prefs", {{"showTobri", false},
                                      {"welcomed", true},
                                      {"notify", false},
                                      {"closeToTray", false},
                                      {"theme", "dark"},
                                      {"clipWatch", false}}),
              ReplyValue(nullptr));
    const Prefs saved = saved_prefs();
    EXPECT_FALSE(saved.show_tobri);
    EXPECT_TRUE(saved.welcomed);
    EXPECT_FALSE(saved.notify);
    EXPECT_FALSE(saved.close_to_tray);
    EXPECT_EQ(saved.theme, "dark");
    // Not part of the last call: this false is left from the earlier one.
    EXPECT_FALSE(saved.sound);
    EXPECT_FALSE(saved.clip_watch);
    EXPECT_FALSE(saved.tray_hint_shown);

    for (const char* theme : {"light", "system", "Dark", "dark "}) {
        ASSERT_EQ(call("set_view_prefs", {{"theme", theme}}), ReplyValue(nullptr));
    }
    EXPECT_EQ(saved_prefs().theme, "system");
}

TEST_F(SettingsCommands, CancelAfterSetsOnlyTheFlag) {
    ASSERT_EQ(call("cancel_after"), ReplyValue(nullptr));
    ASSERT_EQ(call("cancel_after"), ReplyValue(nullptr));
    // Copies the state out in one statement, so the temporary from lock() is gone before the
    // checks run.
    const ScheduleRuntime runtime = *shell.downloads().schedule_runtime.lock();
    EXPECT_TRUE(runtime.cancel_after);
    EXPECT_FALSE(runtime.batch_active);
    EXPECT_TRUE(runtime.fired_days.empty());
    EXPECT_FALSE(std::filesystem::exists(prefs_path()));
}

} // namespace
} // namespace velmor::manager
