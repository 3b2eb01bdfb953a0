#include "app/native/manager/queue.hpp"
#include "app/native/services/app_services.hpp"
#include "tests/services/schedule/schedule_fixture.hpp"

#include <gtest/gtest.h>

namespace velmor::services {
namespace {

using manager::Status;
using testing::at;

constexpr std::string_view started_two = "بدأت دفعة الجدولة: 2 تحميل";

TEST(ParseHhmm, ReadsSignedHoursAndMinutesWithoutRangeCheck) {
    struct Case {
        std::string_view text;
        std::optional<std::int32_t> minutes;
    };
    const Case cases[] = {
        {"02:00", 120},
        {"00:03", 3},
        {"7:5", 425},
        {"25:99", 1599},
        {"-1:30", -30},
        {"+1:+2", 62},
        {"1:-5", 55},
        {"0200", std::nullopt},
        {":30", std::nullopt},
        {"02:", std::nullopt},
        {"1:2:3", std::nullopt},
        {"a1:00", std::nullopt},
        {"1:0b", std::nullopt},
        {" 1:00", std::nullopt},
        {"1:00 ", std::nullopt},
        {"+:00", std::nullopt},
        {"1:-", std::nullopt},
        {"+-1:00", std::nullopt},
        {"2147483647:0", std::nullopt},
        {"35791394:7", 2147483647},
        {"-35791394:-8", -2147483648},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_hhmm(c.text), c.minutes) << c.text;
    }
}

class ScheduleRunner : public testing::ScheduleTest {};

// Each case starts from a fresh runtime with nothing scheduled, so a start shows itself as
// the "nothing scheduled" notice.
TEST_F(ScheduleRunner, StartsOnlyInsideTheTenMinuteWindow) {
    struct Case {
        const char* start;
        int day, hour, minute;
        bool starts;
    };
    const Case cases[] = {
        {"02:00", 17, 1, 59, false}, {"02:00", 17, 2, 0, true},     {"02:00", 17, 2, 9, true},
        {"02:00", 17, 2, 10, false}, {"23:55", 17, 23, 54, false},  {"23:55", 17, 23, 55, true},
        {"23:55", 18, 0, 4, true},   {"23:55", 18, 0, 5, false},    {"2:0", 17, 2, 7, true},
        {"25:99", 17, 2, 0, false},  {"nonsense", 17, 2, 0, false},
    };
    for (const auto& c : cases) {
        set_schedule([&](manager::Schedule& s) { s.start = c.start; });
        *downloads().schedule_runtime.lock() = {};
        const auto before = notices().size();
        check_schedule(shell, at(c.day, c.hour, c.minute), power_wait);
        const bool started = notices().size() > before;
        EXPECT_EQ(started, c.starts) << c.start << " at " << c.hour << ":" << c.minute;
        EXPECT_EQ(runtime().last_fired_day.has_value(), c.starts) << c.start;
        if (started) {
            EXPECT_EQ(notices().back(), nothing_scheduled_notice);
            EXPECT_FALSE(runtime().batch_active);
        }
    }
}

TEST_F(ScheduleRunner, StartsOneBatchPerDayOnSelectedDays) {
    set_schedule([](manager::Schedule& s) { s.days[4] = false; }); // not on Thursdays
    check_schedule(shell, at(17, 2, 0), power_wait);
    EXPECT_TRUE(notices().empty());

    set_schedule([](manager::Schedule&) {});
    check_schedule(shell, at(17, 2, 1), power_wait);
    check_schedule(shell, at(17, 2, 5), power_wait);
    // A start moved later on the same day starts nothing more that day.
    set_schedule([](manager::Schedule& s) { s.start = "03:00"; });
    check_schedule(shell, at(17, 3, 0), power_wait);
    EXPECT_EQ(notices(), std::vector<std::string>{std::string(nothing_scheduled_notice)});

    check_schedule(shell, at(18, 3, 2), power_wait);
    EXPECT_EQ(notices().size(), 2u);
}

TEST_F(ScheduleRunner, AWindowOverMidnightCanStartAgainOnTheNextSelectedDay) {
    set_schedule([](manager::Schedule& s) { s.start = "23:55"; });
    put(1, Status::scheduled);
    put(2, Status::paused);
    finish_at_once("http://h/1");
    check_schedule(shell, at(17, 23, 56), power_wait);
    ASSERT_TRUE(wait_for_status(1, Status::done));
    shell.wait_idle();
    check_schedule(shell, at(18, 0, 2), power_wait);
    EXPECT_EQ(notices(), (std::vector<std::string>{"بدأت دفعة الجدولة: 1 تحميل",
                                                   std::string(batch_finished_notice),
                                                   std::string(nothing_scheduled_notice)}));

    set_schedule([](manager::Schedule& s) {
        s.start = "23:55";
        s.days[0] = false; // Sunday 20 December is off
    });
    check_schedule(shell, at(20, 0, 1), power_wait);
    EXPECT_EQ(notices().size(), 3u);
    EXPECT_EQ(item(2)->status, Status::paused);
}

TEST_F(ScheduleRunner, ABatchRunsItsDownloadsAndEndsWithTheNotice) {
    set_schedule([](manager::Schedule&) {});
    put(1, Status::scheduled);
    put(2, Status::scheduled);
    put(3, Status::paused);
    engine->script("http://h/2", testing::FakeEngine::Script::failing("boom"));
    check_schedule(shell, at(17, 2, 0), power_wait);

    ASSERT_TRUE(engine->wait_for_calls(2));
    EXPECT_EQ(notices(), std::vector<std::string>{std::string(started_two)});
    EXPECT_TRUE(runtime().batch_active);
    EXPECT_EQ(saved_list()[0].status, Status::downloading);
    engine->release("http://h/2");
    ASSERT_TRUE(wait_for_status(2, Status::error));
    EXPECT_TRUE(runtime().batch_active);
    engine->release("http://h/1");
    ASSERT_TRUE(wait_for_status(1, Status::done));
    shell.wait_idle();

    EXPECT_EQ(notices(), (std::vector<std::string>{std::string(started_two),
                                                   std::string(batch_finished_notice)}));
    EXPECT_TRUE(texts_of("countdown").empty());
    EXPECT_FALSE(runtime().batch_active);
    EXPECT_EQ(item(3)->status, Status::paused);
}

TEST_F(ScheduleRunner, QueuesTheWholeBatchAndRunsItUnderTheQueueLimit) {
    set_schedule([](manager::Schedule&) {}, 1);
    put(1, Status::scheduled);
    put(2, Status::scheduled);
    check_schedule(shell, at(17, 2, 3), power_wait);
    ASSERT_TRUE(engine->wait_for_calls(1));

    const auto items = announced_items();
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0].status, Status::queued);
    EXPECT_EQ(items[1].status, Status::queued);
    EXPECT_EQ(item(2)->status, Status::queued);
    EXPECT_TRUE(runtime().batch_active);
    engine->release("http://h/1");
    ASSERT_TRUE(engine->wait_for_calls(2));
    engine->release("http://h/2");
    ASSERT_TRUE(wait_for_status(2, Status::done));
    shell.wait_idle();
    EXPECT_EQ(notices().back(), batch_finished_notice);
}

TEST_F(ScheduleRunner, TheStopTimeEndsABatchThatRunsPastIt) {
    set_schedule([](manager::Schedule& s) { s.stop = "06:00"; }, 2);
    put(1, Status::scheduled);
    put(2, Status::scheduled);
    put(3, Status::scheduled);
    put(4, Status::paused);
    put(5, Status::done);
    check_schedule(shell, at(17, 2, 0), power_wait);
    ASSERT_TRUE(engine->wait_for_calls(2));
    // Started by hand while the batch runs, and added for now during it.
    put(6, Status::paused);
    manager::start_download(shell, 6);
    put(7, Status::queued);
    ASSERT_TRUE(engine->wait_for_calls(3));

    check_schedule(shell, at(17, 5, 59), power_wait);
    EXPECT_TRUE(runtime().batch_active);
    check_schedule(shell, at(17, 6, 0), power_wait);
    EXPECT_FALSE(runtime().batch_active);
    shell.wait_idle();

    for (std::uint64_t id : {1, 2, 3, 6, 7}) {
        EXPECT_EQ(item(id)->status, Status::scheduled) << id;
    }
    EXPECT_EQ(item(4)->status, Status::paused);
    EXPECT_EQ(item(5)->status, Status::done);
    EXPECT_EQ(running_count(), 0u);
    EXPECT_TRUE(downloads().schedule_stopped.lock()->empty());
    EXPECT_EQ(saved_list()[6].status, Status::scheduled);
    // Ended by the stop time: its notice only, no end notice.
    EXPECT_EQ(notices().back(), stop_time_notice);
    EXPECT_EQ(std::ranges::count(notices(), std::string(batch_finished_notice)), 0);
}

TEST_F(ScheduleRunner, StopTimeWindowsWithinADayAndOverMidnight) {
    struct Case {
        const char* start;
        std::optional<std::string> stop;
        int hour, minute;
        bool ends;
    };
    const Case cases[] = {
        {"02:00", "06:00", 5, 59, false},      {"02:00", "06:00", 6, 0, true},
        {"02:00", "06:00", 23, 0, true},       {"02:00", "06:00", 1, 0, false},
        {"22:00", "06:00", 23, 0, false},      {"22:00", "06:00", 5, 59, false},
        {"22:00", "06:00", 6, 0, true},        {"22:00", "06:00", 21, 59, true},
        {"22:00", "06:00", 22, 0, false},      {"02:00", "02:00", 12, 0, false},
        {"02:00", std::nullopt, 12, 0, false},
    };
    for (const auto& c : cases) {
        // No day selected: the start test never runs, the stop test still does.
        set_schedule([&](manager::Schedule& s) {
            s.start = c.start;
            s.stop = c.stop;
            s.days.fill(false);
        });
        downloads().schedule_runtime.lock()->batch_active = true;
        check_schedule(shell, at(17, c.hour, c.minute), power_wait);
        EXPECT_EQ(!runtime().batch_active, c.ends)
            << c.start << "-" << c.stop.value_or("none") << " at " << c.hour << ":" << c.minute;
    }
}

TEST_F(ScheduleRunner, RunNowIgnoresTheSwitchedOffScheduleAndLeadsToTheCountdown) {
    set_schedule([](manager::Schedule& s) {
        s.enabled = false;
        s.after = "shutdown";
    });
    home.set("VELMOR_DRY_POWER", "1");
    downloads().schedule_runtime.lock()->cancel_after = true;
    AppServices services;
    EXPECT_EQ(services.run_schedule_now(shell), manager::ReplyValue(nullptr));
    EXPECT_EQ(notices(), std::vector<std::string>{std::string(nothing_scheduled_notice)});
    EXPECT_TRUE(runtime().cancel_after);

    put(1, Status::scheduled);
    finish_at_once("http://h/1");
    EXPECT_EQ(services.run_schedule_now(shell), manager::ReplyValue(nullptr));
    EXPECT_FALSE(runtime().cancel_after);
    ASSERT_TRUE(wait_for_status(1, Status::done));
    shell.wait_idle();

    EXPECT_EQ(texts_of("countdown"),
              std::vector<std::string>{R"({"action":"shutdown","seconds":60})"});
    EXPECT_EQ(notices().back(), "تجربة: كان سيُنفَّذ «إطفاء الجهاز» الآن");
    EXPECT_EQ(std::ranges::count(notices(), std::string(batch_finished_notice)), 0);
    EXPECT_FALSE(stubs.ran("systemctl"));
}

TEST_F(ScheduleRunner, ARunNowBatchOutsideTheWindowIsEndedByTheNextTick) {
    set_schedule([](manager::Schedule& s) {
        s.start = "22:00";
        s.stop = "06:00";
    });
    put(1, Status::scheduled);
    AppServices().run_schedule_now(shell);
    ASSERT_TRUE(engine->wait_for_calls(1));
    check_schedule(shell, at(17, 12, 0), power_wait);
    EXPECT_FALSE(runtime().batch_active);
    ASSERT_TRUE(wait_for_status(1, Status::scheduled));
}

TEST_F(ScheduleRunner, ASwitchedOffScheduleNeitherStartsNorStops) {
    set_schedule([](manager::Schedule& s) {
        s.enabled = false;
        s.stop = "06:00";
    });
    put(1, Status::scheduled);
    check_schedule(shell, at(17, 2, 0), power_wait);
    downloads().schedule_runtime.lock()->batch_active = true;
    check_schedule(shell, at(17, 7, 0), power_wait);
    EXPECT_TRUE(runtime().batch_active);
    EXPECT_FALSE(runtime().last_fired_day);
    EXPECT_TRUE(shell.events().empty());
}

} // namespace
} // namespace velmor::services
