/*
 * Checks how PageEvents batches what it sends to a page. Progress of an item is held and merged
 * until an interval ends, while status changes and other events go out at once. The fixture
 * replaces both the sending and the timer with recording functions, so nothing depends on real
 * time: an interval ends when run_later() is called. The tests then vary the state of the page
 * between loading, ready, hidden and lost, and compare the exact batches and event numbers.
 */
#include "app/native/shell/page_events.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace velmor::shell {
namespace {

// The tests compare payloads as text, so the key order and spacing matter. The status is inserted
// without escaping.
std::string item(int id, std::string_view status, int done) {
    return "{\"id\":" + std::to_string(id) + ",\"status\":\"" + std::string(status) +
           "\",\"done\":" + std::to_string(done) + "}";
}

// Each batch the page gets, as "<event> <payload>" lines; the delayed sends run by hand.
// The page is ready from the start.
class PageEventsTest : public ::testing::Test {
  protected:
    // Done in SetUp and not in a constructor, so that a derived fixture can override it and begin
    // with a page that is still loading.
    void SetUp() override { page_events.set_ready(); }

    // This and the next members are declared before page_events because its callbacks write to
    // them: they are built earlier and destroyed later.
    std::vector<std::vector<std::string>> batches;
    // Runs on across batches and is not reset by batches.clear().
    std::vector<std::uint64_t> numbers;
    std::vector<std::function<void()>> later;
    std::uint64_t emitted = 0;
    PageEvents page_events{[this](const std::vector<PageEvent>& events) {
                               auto& batch = batches.emplace_back();
                               for (const auto& event : events) {
                                   batch.push_back(event.name + " " + event.payload);
                                   numbers.push_back(event.number);
                               }
                           },
                           [this](std::chrono::milliseconds delay, std::function<void()> task) {
                               EXPECT_EQ(delay, PageEvents::progress_interval);
                               // The task is kept and not run, so a test decides when the interval
                               // is over.
                               later.push_back(std::move(task));
                           }};

    void emit(std::string name, std::string payload) {
        // Numbers start at 1 and rise with each call, including events that are later replaced and
        // never sent.
        page_events.emit({std::move(name), std::move(payload), ++emitted});
    }

    void run_later() {
        // Taken out before running, because a task may plan another one: that would change the
        // vector during the loop. New tasks wait for the next call.
        auto tasks = std::move(later);
        later.clear();
        for (auto& task : tasks) {
            task();
        }
    }
};

using Batches = std::vector<std::vector<std::string>>;

TEST_F(PageEventsTest, ProgressOfAllDownloadsGoesOutTogetherOnceAnInterval) {
    emit("item", item(1, "downloading", 0));
    emit("item", item(2, "downloading", 0));
    // The first event of an item counts as a status change and went out at once; the test starts
    // from here.
    batches.clear();

    emit("item", item(1, "downloading", 1));
    emit("item", item(2, "downloading", 1));
    emit("item", item(1, "downloading", 2));
    EXPECT_TRUE(batches.empty());
    // Three progress events share one planned send.
    ASSERT_EQ(later.size(), 1u);

    run_later();
    EXPECT_EQ(batches, (Batches{{"item " + item(1, "downloading", 2),
                                 "item " + item(2, "downloading", 1)}}));
    // Item 1 keeps its first place but now carries event 5, followed by item 2 with event 4.
    // Numbers inside a batch therefore need not rise.
    EXPECT_EQ(numbers.back(), 4u);

    emit("item", item(2, "downloading", 5));
    ASSERT_EQ(later.size(), 1u);
    run_later();
    EXPECT_EQ(batches.back(), (std::vector<std::string>{"item " + item(2, "downloading", 5)}));
    // Nothing is held any more, so no empty batch may be sent.
    run_later();
    EXPECT_EQ(batches.size(), 2u);
}

TEST_F(PageEventsTest, StatusChangesAndOtherEventsGoOutAtOnceAndReplaceHeldProgress) {
    emit("item", item(1, "downloading", 0));
    emit("item", item(1, "downloading", 5));
    emit("notice", "\"text\"");
    // The new status replaces the held progress of 5, which must not follow it when the interval
    // ends. The notice before it does not flush that progress.
    emit("item", item(1, "done", 9));
    emit("item", item(2, "queued", 0));
    run_later();
    EXPECT_EQ(batches, (Batches{{"item " + item(1, "downloading", 0)},
                                {"notice \"text\""},
                                {"item " + item(1, "done", 9)},
                                {"item " + item(2, "queued", 0)}}));
}

TEST_F(PageEventsTest, HiddenWindowGetsTheLatestProgressWhenShown) {
    emit("item", item(1, "downloading", 1));
    emit("item", item(2, "downloading", 1));
    page_events.set_hidden(true);
    batches.clear();

    emit("item", item(1, "downloading", 5));
    emit("item", item(1, "downloading", 9));
    emit("item", item(2, "downloading", 3));
    emit("countdown", "{\"action\":\"sleep\",\"seconds\":60}");
    emit("item", item(2, "done", 4));
    // Even when the interval ends, progress stays held while the window is hidden; the countdown
    // and the status change were sent regardless.
    run_later();
    EXPECT_EQ(batches, (Batches{{"countdown {\"action\":\"sleep\",\"seconds\":60}"},
                                {"item " + item(2, "done", 4)}}));

    batches.clear();
    page_events.set_hidden(false);
    // Item 2 is absent because its held progress of 3 was replaced by "done". Item 1 goes out with
    // its latest value, event 4.
    EXPECT_EQ(batches, (Batches{{"item " + item(1, "downloading", 9)}}));
    EXPECT_EQ(numbers.back(), 4u);
    batches.clear();
    page_events.set_hidden(false);
    run_later();
    EXPECT_TRUE(batches.empty());
}

TEST_F(PageEventsTest, AHiddenWindowKeepsWhatWasPlannedBeforeItHid) {
    emit("item", item(1, "downloading", 1));
    emit("item", item(1, "downloading", 2));
    page_events.set_hidden(true);
    // The send was planned while the window was visible but comes due while it is hidden: it must
    // send nothing and also not lose the progress.
    run_later();
    EXPECT_EQ(batches.size(), 1u);
    page_events.set_hidden(false);
    EXPECT_EQ(batches.back(), (std::vector<std::string>{"item " + item(1, "downloading", 2)}));
}

TEST_F(PageEventsTest, ProgressFromManyThreadsIsHeldUntilTheIntervalEnds) {
    constexpr int threads = 4;
    constexpr int steps = 200;
    for (int id = 0; id < threads; ++id) {
        emit("item", item(id, "downloading", 0));
    }
    batches.clear();
    // The threads call page_events directly with this counter, since the fixture's emit()
    // increments a plain integer.
    std::atomic<std::uint64_t> next_number = emitted;
    {
        // The inner block ends the threads: the jthreads join on leaving it, before the results
        // are read.
        std::vector<std::jthread> emitters;
        for (int id = 0; id < threads; ++id) {
            emitters.emplace_back([&, id] {
                for (int done = 1; done <= steps; ++done) {
                    page_events.emit({"item", item(id, "downloading", done), ++next_number});
                }
            });
        }
    }
    EXPECT_TRUE(batches.empty());
    ASSERT_EQ(later.size(), 1u);

    run_later();

    ASSERT_EQ(batches.size(), 1u);
    std::vector<std::string> expected;
    for (int id = 0; id < threads; ++id) {
        // One thread emits all the progress of an id, so its last value is 200 however the threads
        // interleave. The order by id must not depend on which thread came first.
        expected.push_back("item " + item(id, "downloading", steps));
    }
    EXPECT_EQ(batches[0], expected);
}

// A page that is still loading.
class PageEventsBeforeReady : public PageEventsTest {
  protected:
    // Leaves out set_ready().
    void SetUp() override {}
};

TEST_F(PageEventsBeforeReady, EveryEventWaitsForThePageAndGoesOutInItsOrder) {
    emit("notice", "\"first\"");
    emit("item", item(1, "downloading", 0));
    emit("item", item(1, "downloading", 5));
    emit("item", item(2, "queued", 0));
    emit("item", item(2, "error", 0));
    emit("clip", "\"http://h/a.zip\"");
    emit("item", item(1, "downloading", 7));
    run_later();
    EXPECT_TRUE(batches.empty());
    // While the page loads, not even a timer is planned for the progress.
    EXPECT_TRUE(later.empty());

    page_events.set_ready();
    EXPECT_EQ(batches, (Batches{{"notice \"first\"", "item " + item(1, "downloading", 0),
                                 "item " + item(2, "queued", 0), "item " + item(2, "error", 0),
                                 "clip \"http://h/a.zip\""},
                                {"item " + item(1, "downloading", 7)}}));
    // Event 3 is missing because event 7 replaced it. The queued events form the first batch and
    // the held progress follows in a second.
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 4, 5, 6, 7}));

    batches.clear();
    // A repeated call must not send the earlier events again.
    page_events.set_ready();
    emit("countdown", "{}");
    EXPECT_EQ(batches, (Batches{{"countdown {}"}}));
}

TEST_F(PageEventsBeforeReady, AHiddenWindowKeepsProgressAfterThePageIsReady) {
    emit("item", item(1, "downloading", 0));
    page_events.set_hidden(true);
    emit("item", item(1, "downloading", 3));
    page_events.set_ready();
    // Becoming ready releases the queued first event, but the progress still waits for the window
    // to be shown.
    EXPECT_EQ(batches, (Batches{{"item " + item(1, "downloading", 0)}}));
    page_events.set_hidden(false);
    EXPECT_EQ(batches.back(), (std::vector<std::string>{"item " + item(1, "downloading", 3)}));
}

TEST_F(PageEventsTest, EventsWaitWhileALostPageIsReplaced) {
    emit("item", item(1, "downloading", 0));
    emit("item", item(1, "downloading", 2));
    page_events.set_lost();
    run_later();
    emit("video-setup", "{}");
    // Replaces the held 2. The last status is remembered across the loss, so this is still
    // progress and comes after the queued event in a batch of its own.
    emit("item", item(1, "downloading", 4));
    EXPECT_EQ(batches, (Batches{{"item " + item(1, "downloading", 0)}}));

    page_events.set_ready();
    EXPECT_EQ(batches, (Batches{{"item " + item(1, "downloading", 0)},
                                {"video-setup {}"},
                                {"item " + item(1, "downloading", 4)}}));
}

TEST_F(PageEventsTest, AnItemThatDoesNotReadGoesOut) {
    // Not JSON, no status, and a negative id: such payloads cannot be matched to an item, so they
    // are neither held nor merged. Three payloads sent twice give six batches.
    for (const std::string payload : {"x", "{\"id\":1}", "{\"id\":-1,\"status\":\"done\"}"}) {
        emit("item", payload);
        emit("item", payload);
    }
    EXPECT_EQ(batches.size(), 6u);
}

} // namespace
} // namespace velmor::shell
