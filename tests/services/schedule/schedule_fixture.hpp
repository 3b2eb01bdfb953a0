#pragma once

#include "app/native/manager/prefs_store.hpp"
#include "app/native/services/schedule/schedule_runner.hpp"
#include "tests/manager/manager_fixture.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/stub_programs.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace velmor::testing {

// A manager whose job ends run the real end-of-batch check, with a short power wait.
class ScheduleTest : public ManagerTest {
  protected:
    static constexpr std::chrono::milliseconds power_wait{20};

    ScheduleTest() : zone("TZ", "Europe/Berlin") {
        stubs.add("systemctl");
        shell.on_batch_check([&app = shell] { services::finish_batch_check(app, power_wait); });
    }
    // Every task, a power action included, ends while the stubs still stand in PATH.
    ~ScheduleTest() override { shell.stop_all_and_wait(); }

    // Stores the schedule (on, every day unless changed) with the test's download folder.
    void set_schedule(const std::function<void(manager::Schedule&)>& adjust,
                      std::uint64_t max_active = 3) {
        auto record = manager::prefs(shell);
        record.dir = folder();
        record.max_active = max_active;
        record.schedule = manager::schedule_default();
        record.schedule.enabled = true;
        adjust(record.schedule);
        manager::save_prefs(shell, record);
    }

    // A power action can only ever reach the stub `systemctl`.
    StubPrograms stubs;
    // The schedule reads wall-clock time in a zone with daylight saving time.
    ScopedEnvironment zone;

    void finish_at_once(const std::string& url) {
        FakeEngine::Script script;
        script.hold = false;
        engine->script(url, script);
    }

    manager::ScheduleRuntime runtime() { return *downloads().schedule_runtime.lock(); }

    std::vector<std::string> texts_of(const std::string& name) {
        std::vector<std::string> texts;
        for (const auto& event : shell.events()) {
            if (event.name == name) {
                texts.push_back(event.name == "countdown"
                                    ? event.payload
                                    : manager::parse_strict(event.payload)->get<std::string>());
            }
        }
        return texts;
    }
    std::vector<std::string> notices() { return texts_of("notice"); }
    std::vector<manager::Item> announced_items() {
        std::vector<manager::Item> items;
        for (const auto& event : shell.events()) {
            if (event.name == "item") {
                items.push_back(
                    manager::visit_item_map(manager::parse_strict(event.payload).value()).value());
            }
        }
        return items;
    }

    // Waits until the item has the status (the job's end records it on its own thread).
    bool wait_for_status(std::uint64_t id, manager::Status status) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < give_up) {
            if (item(id)->status == status) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

// An instant given in UTC.
inline std::chrono::sys_seconds utc(std::chrono::year_month_day date, int hour, int minute,
                                    int second = 0) {
    using namespace std::chrono;
    return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

// The instant of a wall-clock time in December 2026 in Berlin (UTC+1 in winter).
// 17 December 2026 is a Thursday (weekday index 4).
inline std::chrono::sys_seconds at(int day_of_december, int hour, int minute) {
    using namespace std::chrono;
    return utc(year{2026} / December / static_cast<unsigned>(day_of_december), hour, minute) -
           hours{1};
}

} // namespace velmor::testing
