/*
 * Drives the download schedule with instants chosen by the test, so no test waits for a real
 * clock. Most tests store a schedule, put items in the list, call check_schedule at one or more
 * times and then read the notices, the item states and the schedule runtime. The runtime carries
 * the state between checks: the dates already started, whether a batch is active and since when.
 * Downloads run on a scripted engine on their own threads, so tests wait for engine calls, a
 * status or an idle shell before they compare results.
 */
#include "app/native/manager/queue.hpp"
#include "app/native/services/app_services.hpp"
#include "tests/services/schedule/schedule_fixture.hpp"

#include <deque>
#include <gtest/gtest.h>

namespace velmor::services {
namespace {

using manager::Status;
using testing::at;
using testing::utc;

// Says that a schedule batch of 2 downloads has started.
constexpr std::string_view started_two = "بدأت دفعة الجدولة: 2 تحميل";

// A calendar date without a time zone, the form in which fired_days remembers starts.
std::chrono::local_days december(int day) {
    return std::chrono::local_days{std::chrono::year{2026} / std::chrono::December /
                                   static_cast<unsigned>(day)};
}

// A wall-clock time in December 2026, as `at` gives the instant of it in Berlin.
std::chrono::local_seconds wall(int day_of_december, int hour, int minute) {
    // Gives the local reading, with no zone offset: wall(17, 2, 0) is 02:00 on the 17th, while
    // at(17, 2, 0) is the instant 01:00 UTC.
    return december(day_of_december) + std::chrono::hours{hour} + std::chrono::minutes{minute};
}

// The value is hours * 60 + minutes, each with an optional sign of its own, and empty when the
// text is not exactly two numbers around one colon.
TEST(ParseHhmm, ReadsSignedHoursAndMinutesWithoutRangeCheck) {
    struct Case {
        std::string_view text;
        std::optional<std::int32_t> minutes;
    };
    // The sign of the hours does not carry over to the minutes: "-1:30" is -60 + 30 = -30, and
    // "1:-5" is 60 - 5 = 55. The last rows sit at the limits of 32 bits: 35791394 * 60 + 7 is
    // exactly 2147483647, while 2147483647 hours overflow and give no value.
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

// Opens up what starts_between needs, since a free function cannot reach the protected members of
// the fixture.
class ScheduleRunner : public testing::ScheduleTest {
  public:
    using ScheduleTest::power_wait;
    std::size_t notice_count() { return notices().size(); }
};

// Each case starts from a fresh runtime with nothing scheduled, so a start shows itself as
// the "nothing scheduled" notice.
TEST_F(ScheduleRunner, StartsOnlyInsideTheTenMinuteWindow) {
    struct Case {
        const char* start;
        int day, hour, minute;
        bool starts;
    };
    // The window includes its first minute and excludes the tenth: 02:00 to 02:09 start, 02:10
    // does not. A start at 23:55 reaches over midnight, so 00:04 on the 18th still starts and
    // 00:05 does not. "25:99" can be parsed, as 1599 minutes, but starts nothing at 02:00.
    const Case cases[] = {
        {"02:00", 17, 1, 59, false}, {"02:00", 17, 2, 0, true},     {"02:00", 17, 2, 9, true},
        {"02:00", 17, 2, 10, false}, {"23:55", 17, 23, 54, false},  {"23:55", 17, 23, 55, true},
        {"23:55", 18, 0, 4, true},   {"23:55", 18, 0, 5, false},    {"2:0", 17, 2, 7, true},
        {"25:99", 17, 2, 0, false},  {"nonsense", 17, 2, 0, false},
    };
    for (const auto& c : cases) {
        set_schedule([&](manager::Schedule& s) { s.start = c.start; });
        *downloads().schedule_runtime.lock() = {};
        // Notices pile up over the cases, so a start is seen by the growth and not by the total.
        const auto before = notices().size();
        check_schedule(shell, at(c.day, c.hour, c.minute), power_wait);
        const bool started = notices().size() > before;
        EXPECT_EQ(started, c.starts) << c.start << " at " << c.hour << ":" << c.minute;
        // The date is recorded even when there was nothing to download; otherwise each later check
        // inside the window would repeat the notice.
        EXPECT_EQ(runtime().fired_days.empty(), !c.starts) << c.start;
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

    // The Thursday was skipped without being recorded, so selecting it again one minute later
    // still starts it. The check at 02:05 then finds the date used.
    set_schedule([](manager::Schedule&) {});
    check_schedule(shell, at(17, 2, 1), power_wait);
    check_schedule(shell, at(17, 2, 5), power_wait);
    // A start moved later on the same day starts nothing more that day.
    set_schedule([](manager::Schedule& s) { s.start = "03:00"; });
    check_schedule(shell, at(17, 3, 0), power_wait);
    EXPECT_EQ(notices(), std::vector<std::string>{std::string(nothing_scheduled_notice)});

    // A new date, inside the window that now opens at 03:00, gives the second notice.
    check_schedule(shell, at(18, 3, 2), power_wait);
    EXPECT_EQ(notices().size(), 2u);
}

TEST_F(ScheduleRunner, AWindowOverMidnightStartsOncePerSelectedDayAtItsOwnTime) {
    set_schedule([](manager::Schedule& s) { s.start = "23:55"; });
    put(1, Status::scheduled);
    finish_at_once("http://h/1");
    check_schedule(shell, at(17, 23, 56), power_wait);
    ASSERT_TRUE(wait_for_status(1, Status::done));
    // The end-of-batch notice comes from a job's end on another thread; waiting here fixes the
    // order of the notices compared below.
    shell.wait_idle();
    // The ticks after midnight belong to the window that opened on the 17th.
    check_schedule(shell, at(18, 0, 2), power_wait);
    // If these checks were credited to the 18th, they would add a notice now and use up that date,
    // and the start at 23:55 would be missing.
    check_schedule(shell, at(18, 0, 4), power_wait);
    EXPECT_EQ(notices(), (std::vector<std::string>{"بدأت دفعة الجدولة: 1 تحميل",
                                                   std::string(batch_finished_notice)}));
    // The 18th gets its own start, at its own time.
    check_schedule(shell, at(18, 23, 55), power_wait);
    EXPECT_EQ(notices().size(), 3u);
    EXPECT_EQ(notices().back(), nothing_scheduled_notice);
    // One entry for each window, named after the day it opened on, although the first was checked
    // on both sides of midnight.
    EXPECT_EQ(runtime().fired_days, (std::deque{december(17), december(18)}));
}

TEST_F(ScheduleRunner, AWindowOverMidnightTakesTheWeekdayOfItsStart) {
    set_schedule([](manager::Schedule& s) {
        s.start = "23:55";
        // Index 0 is Sunday and index 6 is Saturday.
        s.days = {false, false, false, false, false, false, true}; // Saturdays only
    });
    put(1, Status::scheduled);
    // Friday the 18th at 23:56, then the first minutes of Saturday: Friday night's window.
    check_schedule(shell, at(18, 23, 56), power_wait);
    // It is Saturday by the calendar, yet the window opened on Friday, which is not selected, so
    // the item must stay scheduled.
    check_schedule(shell, at(19, 0, 1), power_wait);
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(item(1)->status, Status::scheduled);
    // Saturday night's window, then its minutes on Sunday.
    check_schedule(shell, at(19, 23, 57), power_wait);
    check_schedule(shell, at(20, 0, 2), power_wait);
    EXPECT_EQ(notices(), std::vector<std::string>{"بدأت دفعة الجدولة: 1 تحميل"});
    // The check at 00:02 on Sunday leaves no entry for the 20th.
    EXPECT_EQ(runtime().fired_days, std::deque{december(19)});
}

// The instants, every 15 s from `from` until before `to`, at which a check started a batch
// (nothing is scheduled, so each start is one notice).
std::vector<std::chrono::sys_seconds> starts_between(ScheduleRunner& test,
                                                     manager::ShellHandle& shell,
                                                     std::chrono::sys_seconds from,
                                                     std::chrono::sys_seconds to) {
    // Every start is collected and not just the first, so a second start in a repeated hour would
    // show up as an extra element. A ten-minute window covers 40 of these 15-second steps.
    std::vector<std::chrono::sys_seconds> starts;
    for (auto now = from; now < to; now += std::chrono::seconds(15)) {
        const auto before = test.notice_count();
        check_schedule(shell, now, ScheduleRunner::power_wait);
        if (test.notice_count() > before) {
            starts.push_back(now);
        }
    }
    return starts;
}

// In Berlin the clocks go from 02:00 to 03:00 on 29 March 2026 and from 03:00 back to
// 02:00 on 25 October 2026, both times at 01:00 UTC.
TEST_F(ScheduleRunner, DaylightSavingTimeChangesStartOneBatchEach) {
    using namespace std::chrono;
    // Both dates are compared in UTC, where each instant is unique; local 02:30 does not exist on
    // the spring date and occurs twice on the autumn one.
    constexpr year_month_day spring = year{2026} / March / 29;
    constexpr year_month_day autumn = year{2026} / October / 25;
    struct Case {
        const char* start;
        year_month_day day;
        sys_seconds expected;
    };
    // In spring 02:30 is skipped, so the start falls on 01:00 UTC, which is 03:00 local time. In
    // autumn 02:30 first comes at 00:30 UTC, when Berlin is still two hours ahead, and its second
    // pass at 01:30 UTC must start nothing. 03:00 in autumn comes after the change, so it is 02:00
    // UTC.
    const Case cases[] = {
        // Inside the gap: the first tick after it.
        {"02:00", spring, utc(spring, 1, 0)},
        {"02:30", spring, utc(spring, 1, 0)},
        {"02:59", spring, utc(spring, 1, 0)},
        {"01:58", spring, utc(spring, 0, 58)},
        {"03:00", spring, utc(spring, 1, 0)},
        // Inside the repeated hour: its first pass only.
        {"02:00", autumn, utc(autumn, 0, 0)},
        {"02:30", autumn, utc(autumn, 0, 30)},
        {"02:55", autumn, utc(autumn, 0, 55)},
        {"03:00", autumn, utc(autumn, 2, 0)},
    };
    for (const auto& c : cases) {
        set_schedule([&](manager::Schedule& s) { s.start = c.start; });
        *downloads().schedule_runtime.lock() = {};
        // The range runs from 22:00 UTC of the day before to 04:00 UTC, which takes in both passes
        // of the repeated hour and the whole window of a 03:00 start.
        const sys_seconds from = sys_days{c.day} - hours{2};
        EXPECT_EQ(starts_between(*this, shell, from, from + hours{6}),
                  std::vector<sys_seconds>{c.expected})
            << c.start << " on " << static_cast<unsigned>(c.day.month());
    }
}

// Remembering only the latest date is not enough: back on the 17th the latest is the 18th, and the
// 17th would start again.
TEST_F(ScheduleRunner, AWallClockSetBackNeverStartsADateTwice) {
    set_schedule([](manager::Schedule&) {});
    check_schedule(shell, at(17, 2, 0), power_wait);
    check_schedule(shell, at(18, 2, 0), power_wait);
    // The clock is set back past midnight, into the 17th's window and then the 18th's.
    check_schedule(shell, at(17, 2, 1), power_wait);
    check_schedule(shell, at(18, 2, 3), power_wait);
    EXPECT_EQ(notices().size(), 2u);
    // A date that has not been started yet is not held back by the earlier jumps.
    check_schedule(shell, at(19, 2, 0), power_wait);
    EXPECT_EQ(notices().size(), 3u);
}

// A rule that starts only dates later than the last one would fail here, as the 19th and 20th come
// after the 21st was already started.
TEST_F(ScheduleRunner, AClockThatRanAheadStillStartsEachDateOnce) {
    set_schedule([](manager::Schedule&) {});
    // Monday the 21st, then the clock is set back to Saturday the 19th.
    for (const int day : {21, 19, 20, 21, 22}) {
        check_schedule(shell, at(day, 2, 0), power_wait);
        check_schedule(shell, at(day, 2, 5), power_wait);
    }
    // Five days are visited twice each, but the 21st comes up two times, so there are four starts.
    EXPECT_EQ(notices().size(), 4u);
    // The order is that of the starts, not that of the calendar.
    EXPECT_EQ(runtime().fired_days,
              (std::deque{december(21), december(19), december(20), december(22)}));

    // Kiritimati (UTC+14) to Pago Pago (UTC-11): the 17th comes after the 18th there.
    using namespace std::chrono;
    *downloads().schedule_runtime.lock() = {};
    // 12:00 UTC is 02:00 on the 18th at UTC+14, and an hour later 13:00 UTC is 02:00 on the 17th
    // at UTC-11. Real time moves forward while the local date goes back.
    zone.set("TZ", "Pacific/Kiritimati");
    check_schedule(shell, utc(year{2026} / December / 17, 12, 0), power_wait); // 18th, 02:00
    zone.set("TZ", "Pacific/Pago_Pago");
    check_schedule(shell, utc(year{2026} / December / 17, 13, 0), power_wait); // 17th, 02:00
    check_schedule(shell, utc(year{2026} / December / 18, 13, 0), power_wait); // 18th, 02:00
    // The four earlier notices plus two: the last check finds the 18th already started under the
    // other zone.
    EXPECT_EQ(notices().size(), 6u);
    EXPECT_EQ(runtime().fired_days, (std::deque{december(18), december(17)}));
}

// Old dates may be dropped to keep the list short, but the newest must stay, or the next check in
// the same window would start that date again.
TEST_F(ScheduleRunner, RemembersABoundedNumberOfStartedDates) {
    set_schedule([](manager::Schedule&) {});
    for (int day = 1; day <= 31; ++day) {
        check_schedule(shell, at(day, 2, 0), power_wait);
    }
    // 01:00 UTC is 02:00 in Berlin; `at` covers December only. With the 31 days before it this
    // makes 32 starts.
    check_schedule(shell, utc(std::chrono::year{2027} / std::chrono::January / 1, 1, 0),
                   power_wait);
    EXPECT_EQ(notices().size(), 32u);
    EXPECT_EQ(runtime().fired_days.size(), manager::remembered_start_days);
    EXPECT_EQ(runtime().fired_days.back(),
              std::chrono::local_days{std::chrono::year{2027} / std::chrono::January / 1});
}

// The zone must be read afresh at each check. Between the two checks only 15 seconds pass, but the
// local time goes from 01:00 in London to 02:00:15 in Berlin, inside the window.
TEST_F(ScheduleRunner, EachCheckFollowsAChangedTimeZone) {
    using namespace std::chrono;
    constexpr year_month_day day = year{2026} / December / 17;
    set_schedule([](manager::Schedule&) {});
    zone.set("TZ", "Europe/London");
    check_schedule(shell, utc(day, 1, 0), power_wait); // 01:00 in London
    EXPECT_TRUE(notices().empty());
    zone.set("TZ", "Europe/Berlin");
    check_schedule(shell, utc(day, 1, 0, 15), power_wait); // 02:00 in Berlin
    EXPECT_EQ(notices(), std::vector<std::string>{std::string(nothing_scheduled_notice)});
}

TEST_F(ScheduleRunner, ABatchRunsItsDownloadsAndEndsWithTheNotice) {
    set_schedule([](manager::Schedule&) {});
    put(1, Status::scheduled);
    put(2, Status::scheduled);
    // A paused item is not part of the batch: the notice counts two, and the item is still paused
    // at the end.
    put(3, Status::paused);
    engine->script("http://h/2", testing::FakeEngine::Script::failing("boom"));
    check_schedule(shell, at(17, 2, 0), power_wait);

    ASSERT_TRUE(engine->wait_for_calls(2));
    EXPECT_EQ(notices(), std::vector<std::string>{std::string(started_two)});
    EXPECT_TRUE(runtime().batch_active);
    // The new state must already be in the saved list, not only in memory.
    EXPECT_EQ(saved_list()[0].status, Status::downloading);
    engine->release("http://h/2");
    ASSERT_TRUE(wait_for_status(2, Status::error));
    // A failed download does not end the batch while another one is still running.
    EXPECT_TRUE(runtime().batch_active);
    engine->release("http://h/1");
    ASSERT_TRUE(wait_for_status(1, Status::done));
    // The item's status is set before the end-of-batch check has necessarily run, so the notice
    // and the runtime are read only once the shell is idle.
    shell.wait_idle();

    EXPECT_EQ(notices(), (std::vector<std::string>{std::string(started_two),
                                                   std::string(batch_finished_notice)}));
    // No action is set for the end of the batch, so the finished notice appears and no countdown.
    EXPECT_TRUE(texts_of("countdown").empty());
    EXPECT_FALSE(runtime().batch_active);
    EXPECT_EQ(item(3)->status, Status::paused);
}

TEST_F(ScheduleRunner, QueuesTheWholeBatchAndRunsItUnderTheQueueLimit) {
    // The limit of one lets only the first download run, so the second shows what happens to the
    // rest of a batch.
    set_schedule([](manager::Schedule&) {}, 1);
    put(1, Status::scheduled);
    put(2, Status::scheduled);
    check_schedule(shell, at(17, 2, 3), power_wait);
    ASSERT_TRUE(engine->wait_for_calls(1));

    // Both items are announced as queued before either is announced as downloading, so the whole
    // batch is in the queue before the first job begins.
    const auto items = announced_items();
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0].status, Status::queued);
    EXPECT_EQ(items[1].status, Status::queued);
    EXPECT_EQ(item(2)->status, Status::queued);
    EXPECT_TRUE(runtime().batch_active);
    // The end of the first job makes room, and the second starts without another schedule check.
    engine->release("http://h/1");
    ASSERT_TRUE(engine->wait_for_calls(2));
    engine->release("http://h/2");
    ASSERT_TRUE(wait_for_status(2, Status::done));
    shell.wait_idle();
    EXPECT_EQ(notices().back(), batch_finished_notice);
}

// The stop time takes back everything that is running or queued, whether or not the batch started
// it, and leaves paused and finished items alone.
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
    // Items 1 and 2 already fill the limit of two, so the third engine call awaited below shows
    // that a start by hand does not wait for a free place.
    manager::start_download(shell, 6);
    put(7, Status::queued);
    ASSERT_TRUE(engine->wait_for_calls(3));

    check_schedule(shell, at(17, 5, 59), power_wait);
    EXPECT_TRUE(runtime().batch_active);
    check_schedule(shell, at(17, 6, 0), power_wait);
    // The batch is over as soon as the check returns, but the jobs wind down on their own threads,
    // hence the wait before the states are read.
    EXPECT_FALSE(runtime().batch_active);
    shell.wait_idle();

    for (std::uint64_t id : {1, 2, 3, 6, 7}) {
        EXPECT_EQ(item(id)->status, Status::scheduled) << id;
    }
    EXPECT_EQ(item(4)->status, Status::paused);
    EXPECT_EQ(item(5)->status, Status::done);
    EXPECT_EQ(running_count(), 0u);
    // Once the stopped jobs have ended, no id may be left behind here.
    EXPECT_TRUE(downloads().schedule_stopped.lock()->empty());
    // The list is indexed from zero, so this is item 7, which never ran and was only queued.
    EXPECT_EQ(saved_list()[6].status, Status::scheduled);
    // Ended by the stop time: its notice only, no end notice.
    EXPECT_EQ(notices().back(), stop_time_notice);
    // The stopped jobs also run the end-of-batch check, which must find the batch already inactive
    // and add nothing.
    EXPECT_EQ(std::ranges::count(notices(), std::string(batch_finished_notice)), 0);
}

// The stop time is worked out from the moment the batch began and not from the schedule's start
// time, so batches started by hand follow the same rule.
TEST_F(ScheduleRunner, ABatchEndsAtTheFirstStopTimeAfterItBegan) {
    struct Case {
        const char* start;
        std::optional<std::string> stop;
        int since_hour, since_minute; // on the 17th
        int day, hour, minute;
        bool ends;
    };
    // A batch begun on the 17th at 13:16 with a stop at 06:00 ends on the 18th at 06:00. One begun
    // at exactly 06:00 does not end in that same minute, as the stop has to come after the
    // beginning. A stop equal to the start time counts as none, so that batch is still active on
    // the 19th.
    const Case cases[] = {
        // Started by the schedule, within a day and over midnight.
        {"02:00", "06:00", 2, 0, 17, 5, 59, false},
        {"02:00", "06:00", 2, 0, 17, 6, 0, true},
        {"02:00", "06:00", 2, 0, 17, 23, 0, true},
        {"22:00", "06:00", 22, 0, 17, 23, 0, false},
        {"22:00", "06:00", 22, 0, 18, 5, 59, false},
        {"22:00", "06:00", 22, 0, 18, 6, 0, true},
        // Started by hand outside the window: it runs until the next stop time.
        {"22:00", "06:00", 13, 16, 17, 13, 16, false},
        {"22:00", "06:00", 13, 16, 17, 21, 59, false},
        {"22:00", "06:00", 13, 16, 18, 5, 59, false},
        {"22:00", "06:00", 13, 16, 18, 6, 0, true},
        {"02:00", "06:00", 7, 0, 17, 12, 0, false},
        {"02:00", "06:00", 7, 0, 18, 6, 0, true},
        {"02:00", "06:00", 6, 0, 17, 6, 0, false},
        {"02:00", "06:00", 1, 0, 17, 6, 0, true},
        // No stop time, one at the start time, or one that is no time.
        {"02:00", "02:00", 2, 0, 19, 12, 0, false},
        {"02:00", std::nullopt, 2, 0, 19, 12, 0, false},
        {"02:00", "nonsense", 2, 0, 19, 12, 0, false},
    };
    for (const auto& c : cases) {
        // No day selected: the start test never runs, the stop test still does.
        set_schedule([&](manager::Schedule& s) {
            s.start = c.start;
            s.stop = c.stop;
            s.days.fill(false);
        });
        {
            // The state is set by hand instead of starting a batch, and the block releases the
            // lock before check_schedule needs the runtime.
            auto runtime = downloads().schedule_runtime.lock();
            runtime->batch_active = true;
            runtime->batch_since = wall(17, c.since_hour, c.since_minute);
        }
        check_schedule(shell, at(c.day, c.hour, c.minute), power_wait);
        EXPECT_EQ(!runtime().batch_active, c.ends)
            << c.start << "-" << c.stop.value_or("none") << " since " << c.since_hour << ":"
            << c.since_minute << " at " << c.day << " " << c.hour << ":" << c.minute;
    }
}

TEST_F(ScheduleRunner, RunNowIgnoresTheSwitchedOffScheduleAndLeadsToTheCountdown) {
    set_schedule([](manager::Schedule& s) {
        s.enabled = false;
        s.after = "shutdown";
    });
    // In dry mode the power action ends in a notice, and the stub is there to prove that nothing
    // was run.
    home.set("VELMOR_DRY_POWER", "1");
    // Set beforehand to see which call clears it: a run with nothing scheduled leaves it as it is,
    // and a run that really starts a batch resets it, so an earlier cancel does not carry over to
    // the new batch.
    downloads().schedule_runtime.lock()->cancel_after = true;
    AppServices services;
    // The reply is null in both runs, so the caller learns about an empty batch from the notice
    // only.
    EXPECT_EQ(services.run_schedule_now(shell), manager::ReplyValue(nullptr));
    EXPECT_EQ(notices(), std::vector<std::string>{std::string(nothing_scheduled_notice)});
    EXPECT_TRUE(runtime().cancel_after);

    put(1, Status::scheduled);
    finish_at_once("http://h/1");
    EXPECT_EQ(services.run_schedule_now(shell), manager::ReplyValue(nullptr));
    EXPECT_FALSE(runtime().cancel_after);
    ASSERT_TRUE(wait_for_status(1, Status::done));
    shell.wait_idle();

    // The countdown announces 60 seconds, while the fixture shortens the real wait to 20 ms.
    EXPECT_EQ(texts_of("countdown"),
              std::vector<std::string>{R"({"action":"shutdown","seconds":60})"});
    // The Arabic notice says that this is a trial and that the device would have been shut down
    // now.
    EXPECT_EQ(notices().back(), "تجربة: كان سيُنفَّذ «إطفاء الجهاز» الآن");
    // When a power action follows, the countdown takes the place of the finished notice.
    EXPECT_EQ(std::ranges::count(notices(), std::string(batch_finished_notice)), 0);
    EXPECT_FALSE(stubs.ran("systemctl"));
}

TEST_F(ScheduleRunner, ABatchStartedByHandOutsideItsWindowRunsUntilTheNextStopTime) {
    set_schedule([](manager::Schedule& s) {
        s.start = "22:45";
        s.stop = "06:00";
    });
    put(1, Status::scheduled);
    // The beginning is passed as local time, 13:16 on the 17th, which makes 06:00 on the 18th the
    // first stop time after it.
    start_scheduled_batch(shell, wall(17, 13, 16), power_wait);
    ASSERT_TRUE(engine->wait_for_calls(1));
    // Added from the browser while the batch runs.
    put(2, Status::queued);
    // Pumping the queue starts item 2 next to the batch, so the stop time below has to take it
    // back as well.
    manager::pump_queue(shell);
    ASSERT_TRUE(engine->wait_for_calls(2));

    // Three moments that must not end the batch: the first check after the start, far outside the
    // window; the schedule's own start time; and the last minute before the stop.
    for (const auto now :
         {at(17, 13, 16) + std::chrono::seconds(15), at(17, 22, 45), at(18, 5, 59)}) {
        check_schedule(shell, now, power_wait);
    }
    EXPECT_TRUE(runtime().batch_active);
    EXPECT_EQ(item(1)->status, Status::downloading);
    EXPECT_EQ(item(2)->status, Status::downloading);

    check_schedule(shell, at(18, 6, 0), power_wait);
    EXPECT_FALSE(runtime().batch_active);
    // Each job records its new state on its own thread, so the states are waited for and not read
    // at once.
    ASSERT_TRUE(wait_for_status(1, Status::scheduled));
    ASSERT_TRUE(wait_for_status(2, Status::scheduled));
    EXPECT_EQ(notices().back(), stop_time_notice);
}

TEST_F(ScheduleRunner, ASwitchedOffScheduleNeitherStartsNorStops) {
    set_schedule([](manager::Schedule& s) {
        s.enabled = false;
        s.stop = "06:00";
    });
    put(1, Status::scheduled);
    check_schedule(shell, at(17, 2, 0), power_wait);
    // Forces an active batch so that the check at 07:00, after the stop time, has something it
    // could end.
    downloads().schedule_runtime.lock()->batch_active = true;
    check_schedule(shell, at(17, 7, 0), power_wait);
    EXPECT_TRUE(runtime().batch_active);
    EXPECT_TRUE(runtime().fired_days.empty());
    // Neither check may send anything, not even a notice or an item update.
    EXPECT_TRUE(shell.events().empty());
}

} // namespace
} // namespace velmor::services
