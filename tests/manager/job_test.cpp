/*
 * Checks how the end, the progress and the removal of a download change the item list, the saved
 * file and what is announced. The first tests call functions directly on local items or files. The
 * Job tests share the manager's state and a fake engine, which holds a call until the test
 * releases it or sets its stop flag. Most of them put an item, start it, let it end, and wait for
 * the shell to be idle before they read results, because the job records its end on another
 * thread.
 */
#include "app/native/manager/item_updates.hpp"
#include "app/native/manager/job.hpp"
#include "app/native/manager/partial_files.hpp"
#include "app/native/manager/queue.hpp"
#include "tests/manager/manager_fixture.hpp"
#include "tests/support/file_text.hpp"

#include <future>
#include <mutex>

namespace velmor::manager {
namespace {

namespace fs = std::filesystem;

// The context goes in front of the message, joined by a colon, which gives the text the "error"
// row of the table below expects.
EngineResult failure() {
    return std::unexpected(engine::EngineError::message("مهلة").context("تنزيل القطعة"));
}

EngineResult success(bool completed, std::optional<std::uint64_t> size = 500) {
    return engine::TransferResult{size, "/dl/final.bin", 1, 0.5, 2.0, 1, completed, false, true};
}

// The rows fix which input wins. A completed transfer is done even with both flags set. Otherwise
// a schedule stop gives scheduled, even when the stop flag is unset. Without one, a failed
// transfer is paused if the stop flag is set and an error if not, while an incomplete transfer
// that did not fail is paused. The error text is kept only for the error status.
TEST(JobOutcome, Table) {
    const struct {
        const char* name;
        EngineResult result;
        bool schedule_stopped;
        bool stop_set;
        Status status;
        std::optional<std::string> error;
    } cases[] = {
        {"error, schedule stop", failure(), true, true, Status::scheduled, std::nullopt},
        {"error, schedule stop, flag unset", failure(), true, false, Status::scheduled,
         std::nullopt},
        {"error, paused", failure(), false, true, Status::paused, std::nullopt},
        {"error", failure(), false, false, Status::error, "تنزيل القطعة: مهلة"},
        {"completed", success(true), true, true, Status::done, std::nullopt},
        {"incomplete, schedule stop", success(false), true, false, Status::scheduled, std::nullopt},
        {"incomplete", success(false), false, false, Status::paused, std::nullopt},
    };
    for (const auto& c : cases) {
        // The target is the second item, so a lookup that took the first, or changed both, would
        // show up in the checks on items[0].
        std::vector<Item> items(2);
        items[0].id = 1;
        items[1].id = 2;
        items[1].status = Status::downloading;
        items[1].done = 40;
        items[1].speed = 9.0;
        items[1].active = 4;
        const auto copy = apply_job_result(items, 2, c.result, c.schedule_stopped, c.stop_set);
        ASSERT_TRUE(copy) << c.name;
        EXPECT_EQ(copy->status, c.status) << c.name;
        EXPECT_EQ(copy->error, c.error) << c.name;
        EXPECT_EQ(copy->speed, 0.0) << c.name;
        EXPECT_EQ(copy->active, 0u) << c.name;
        EXPECT_EQ(items[1].status, c.status) << c.name;
        EXPECT_EQ(items[0].status, Status::queued) << c.name;
    }
    // An id that is not in the list gives an empty result, which is what a job sees when its item
    // was removed.
    std::vector<Item> items(1);
    EXPECT_FALSE(apply_job_result(items, 5, failure(), false, false));
}

TEST(JobOutcome, CompletionRecordsOutputSizesAndTime) {
    std::vector<Item> items(1);
    items[0].done = 40;
    auto copy = apply_job_result(items, 0, success(true), false, false).value();
    EXPECT_EQ(copy.output, fs::path("/dl/final.bin"));
    EXPECT_EQ(copy.total, 500u);
    EXPECT_EQ(copy.done, 500u);
    // The time comes from the clock, so only a lower bound can be checked.
    EXPECT_GT(copy.finished_at.value(), 1'700'000'000u);

    // The first call left done and total at 500. With no size in the result, the total is taken
    // from the bytes counted so far, so both become 40 and the old 500 is not kept.
    items[0].done = 40;
    copy = apply_job_result(items, 0, success(true, std::nullopt), false, false).value();
    EXPECT_EQ(copy.total, 40u);
    EXPECT_EQ(copy.done, 40u);
}

// The name comes from the output's file name, then the title, then the part of the URL after its
// last slash. "/dl/" has no file name, so the title is used. The title keeps its spaces and the
// URL part its query, a byte that is not valid UTF-8 becomes U+FFFD, and a URL that ends in a
// slash gives an empty name.
TEST(JobOutcome, DisplayNames) {
    const struct {
        std::optional<fs::path> output;
        std::optional<std::string> title;
        std::string url;
        std::string expected;
    } cases[] = {
        {"/dl/a.zip", "t", "http://h/x", "a.zip"},
        {fs::path("/dl/b\xff.zip"), std::nullopt, "http://h/x", "b\uFFFD.zip"},
        {"/dl/", "t", "http://h/x", "t"},
        {std::nullopt, "  t ", "http://h/x", "  t "},
        {std::nullopt, std::nullopt, "http://h/p/f.bin?x=1", "f.bin?x=1"},
        {std::nullopt, std::nullopt, "http://h/p/", ""},
        {std::nullopt, std::nullopt, "no-slash", "no-slash"},
    };
    for (const auto& c : cases) {
        Item item;
        item.output = c.output;
        item.title = c.title;
        item.url = c.url;
        EXPECT_EQ(display_name(item), c.expected) << c.url;
    }
}

TEST(PartialFiles, DeletesPartStateAndWorkFolderOnly) {
    testing::TempDir temp;
    const auto target = temp / "v.mp4";
    for (const char* name : {"v.mp4", "v.mp4.part", "v.mp4.vlm", "v.mp4.vlm.tmp"}) {
        testing::write_file(temp / name, "x");
    }
    // A file two levels down shows that the work folder is removed with its contents, not just
    // when it is empty.
    testing::write_file(temp / "v.mp4.parts/t0/index.m3u8", "x");
    delete_partial_files(target);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::exists(temp / "v.mp4.vlm.tmp"));
    EXPECT_FALSE(fs::exists(temp / "v.mp4.part"));
    EXPECT_FALSE(fs::exists(temp / "v.mp4.vlm"));
    EXPECT_FALSE(fs::exists(temp / "v.mp4.parts"));
    // A target with no files beside it must be accepted without a failure.
    delete_partial_files(temp / "missing");
}

// Runs real jobs against the fake engine. The helpers touch the shared state directly, each under
// its own lock, to bring about stops and removals at chosen moments.
class Job : public testing::ManagerTest {
  protected:
    // Starts item `id` and waits until its engine call has begun.
    void start(std::uint64_t id) {
        // Counted before the start, so that the wait is for this call and not for one an earlier
        // start made. A failed ASSERT leaves only this helper; the calling test goes on.
        const auto calls = engine->requests().size();
        start_download(shell, id);
        ASSERT_TRUE(engine->wait_for_calls(calls + 1));
    }
    // The id needs an entry in the running map, so call this only after start and before the job
    // ends.
    void stop(std::uint64_t id) { downloads().running.lock()->at(id).set(); }

    // What `remove` does to a running download: out of the list, marked, stopped.
    void remove_running(std::uint64_t id, const std::function<void()>& before_stop = {}) {
        std::erase_if(*downloads().items.lock(), [id](const Item& i) { return i.id == id; });
        // The lock is held until the flag is set. The job cannot take its entry out in between, so
        // the lookup at the end still finds it even if before_stop lets the engine finish. The
        // removal mark goes in before the stop, for the job to find when it ends.
        auto running = downloads().running.lock();
        downloads().removed_while_running.lock()->emplace(id, true);
        if (before_stop) {
            before_stop();
        }
        running->at(id).set();
    }
    void touch(const fs::path& path) { testing::write_file(path, "x"); }
};

TEST_F(Job, CompletionIsRecordedAnnouncedNotifiedAndSaved) {
    set_max_active(3);
    put(1, Status::queued, [](Item& i) { i.url = "http://h/file.bin"; });
    start(1);
    engine->release("http://h/file.bin");
    shell.wait_idle();

    const auto done = item(1).value();
    EXPECT_EQ(done.status, Status::done);
    EXPECT_EQ(done.output, folder() / "file.bin");
    EXPECT_EQ(done.total, 100u);
    EXPECT_EQ(done.speed, 0.0);
    EXPECT_EQ(done.active, 0u);
    EXPECT_EQ(item_events().back().status, Status::done);
    EXPECT_EQ(shell.notifications(),
              (std::vector<std::pair<std::string, std::string>>{{"اكتمل التحميل", "file.bin"}}));
    EXPECT_EQ(saved_list().at(0).status, Status::done);
    EXPECT_EQ(shell.batch_checks(), 1);
    EXPECT_EQ(running_count(), 0u);
}

TEST_F(Job, ProgressIsCopiedIntoTheItem) {
    put(1, Status::queued);
    start(1);
    // The first event tells of the start, the second of the engine's progress report.
    ASSERT_TRUE(shell.wait_for_events(2));
    const auto events = item_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].output, folder() / "1");
    EXPECT_EQ(events[1].done, 10u);
    EXPECT_EQ(events[1].speed, 5.0);
    EXPECT_EQ(events[1].segments, (Segments{{0, 10, 100}}));
    EXPECT_EQ(events[1].status, Status::downloading);
}

// A report saves the list only when it names another output, so that a restart finds the
// download's partial files under the name the engine chose.
TEST_F(Job, ProgressSavesTheListOnlyForANewOutput) {
    // No job runs here: the reports are handed in directly, so nothing else saves the list in
    // between.
    put(1, Status::downloading);
    engine::EngineProgress progress;
    const struct {
        const char* name;
        fs::path output;
        std::uint64_t done;
        fs::path saved_output;
        std::uint64_t saved_done;
    } reports[] = {
        {"the first output", folder() / "a.bin", 10, folder() / "a.bin", 10},
        {"the same output", folder() / "a.bin", 20, folder() / "a.bin", 10},
        {"another output", folder() / "b.bin", 30, folder() / "b.bin", 30},
    };
    // In memory, done goes 10, 20, 30. On disk it goes 10, 10, 30, because the second report names
    // the same output and is not saved.
    for (const auto& report : reports) {
        progress.output = report.output;
        progress.done = report.done;
        on_engine_progress(shell, 1, progress);
        EXPECT_EQ(item(1)->done, report.done) << report.name;
        const auto saved = saved_list();
        ASSERT_EQ(saved.size(), 1u) << report.name;
        EXPECT_EQ(saved[0].output, report.saved_output) << report.name;
        EXPECT_EQ(saved[0].done, report.saved_done) << report.name;
    }
}

TEST_F(Job, NoNotificationWhenTurnedOff) {
    set_max_active(3, false);
    put(1, Status::queued);
    start(1);
    engine->release("http://h/1");
    shell.wait_idle();
    EXPECT_EQ(item(1)->status, Status::done);
    EXPECT_TRUE(shell.notifications().empty());
    // Turning notifications off must not affect the recording of the end.
    EXPECT_EQ(saved_list().at(0).status, Status::done);
}

TEST_F(Job, StopsAndFailures) {
    const struct {
        const char* name;
        testing::FakeEngine::Script script;
        bool release; // else stopped
        bool schedule_stop;
        Status status;
        std::optional<std::string> error;
    } cases[] = {
        {"segmented pause", {}, false, false, Status::paused, std::nullopt},
        {"single-stream pause", testing::FakeEngine::Script::stopping_with_error(), false, false,
         Status::paused, std::nullopt},
        {"schedule stop, incomplete", {}, false, true, Status::scheduled, std::nullopt},
        {"schedule stop, error", testing::FakeEngine::Script::stopping_with_error(), false, true,
         Status::scheduled, std::nullopt},
        {"failure", testing::FakeEngine::Script::failing("انقطع"), true, false, Status::error,
         "تنزيل الملف: انقطع"},
    };
    std::uint64_t id = 0;
    for (const auto& c : cases) {
        // A new id for each case also gives a new URL, so no script or engine call of an earlier
        // case applies to it.
        ++id;
        // The stale error shows that a start or an end replaces it: the paused and scheduled cases
        // expect none.
        put(id, Status::queued, [](Item& i) { i.error = "old"; });
        engine->script("http://h/" + std::to_string(id), c.script);
        start(id);
        if (c.schedule_stop) {
            // Marked before the stop, since the job looks for the mark as it ends; a later mark
            // could leave the item paused.
            downloads().schedule_stopped.lock()->insert(id);
        }
        if (c.release) {
            engine->release("http://h/" + std::to_string(id));
        } else {
            stop(id);
        }
        shell.wait_idle();
        EXPECT_EQ(item(id)->status, c.status) << c.name;
        EXPECT_EQ(item(id)->error, c.error) << c.name;
        // The job takes its mark out again, or the next ordinary pause of this id would be
        // recorded as scheduled.
        EXPECT_TRUE(downloads().schedule_stopped.lock()->empty()) << c.name;
    }
    // Each of the five ends asks for a batch check, failures and pauses included, but none of them
    // notifies, as nothing was completed.
    EXPECT_EQ(shell.batch_checks(), 5);
    EXPECT_TRUE(shell.notifications().empty());
}

TEST_F(Job, EndPumpsTheQueueAndSavesTheEndAndTheNextStart) {
    set_max_active(1);
    put(1, Status::queued);
    put(2, Status::queued);
    // Shared with the callback, which the second job's end still runs after this test's body.
    auto saved_at_first_end = std::make_shared<std::promise<std::vector<Item>>>();
    auto first_end = std::make_shared<std::once_flag>();
    shell.on_batch_check([this, saved_at_first_end, first_end] {
        // The callback runs at the end of each job, but a promise takes only one value: a second
        // set_value would throw.
        std::call_once(*first_end, [&] { saved_at_first_end->set_value(saved_list()); });
    });
    pump_queue(shell);
    ASSERT_TRUE(engine->wait_for_calls(1));
    EXPECT_EQ(engine->running_urls(), std::vector<std::string>{"http://h/1"});
    engine->release("http://h/1");
    ASSERT_TRUE(engine->wait_for_calls(2));
    EXPECT_EQ(item(1)->status, Status::done);
    EXPECT_EQ(item(2)->status, Status::downloading);
    auto saved = saved_at_first_end->get_future();
    ASSERT_EQ(saved.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto list = saved.get();
    // The file as it was at the first batch check already shows both changes, so the queue is
    // pumped and the list saved before the check is made.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].status, Status::done);
    EXPECT_EQ(list[1].status, Status::downloading);
}

TEST_F(Job, RemovedDownloadDeletesThePartialFilesOfTheNameTheEngineChose) {
    set_max_active(1);
    put(1, Status::queued);
    put(2, Status::queued);
    engine->script("http://h/1", testing::FakeEngine::Script::stopping_with_error());
    start(1);                              // no output at start; the engine names it folder/1
    ASSERT_TRUE(shell.wait_for_events(2)); // its start and the engine's progress report
    for (const char* name : {"1.part", "1.vlm", "1.parts/t0/a.ts"}) {
        touch(folder() / name);
    }
    const auto events_before = shell.events().size();
    remove_running(1);
    // The limit is 1, so the second call can begin only after the first job has given up its slot.
    // The files are checked right after it, which requires the deletion to come before the pump.
    ASSERT_TRUE(engine->wait_for_calls(2)); // the end pumped the queue

    EXPECT_FALSE(fs::exists(folder() / "1.part"));
    EXPECT_FALSE(fs::exists(folder() / "1.vlm"));
    EXPECT_FALSE(fs::exists(folder() / "1.parts"));
    EXPECT_TRUE(downloads().removed_while_running.lock()->empty());
    // The end of a removed download asks for no batch check, and the events after the removal
    // concern item 2 alone.
    EXPECT_EQ(shell.batch_checks(), 0);
    for (std::size_t n = events_before; n < shell.events().size(); ++n) {
        EXPECT_EQ(item_events()[n].id, 2u);
    }
}

TEST_F(Job, DownloadCompletedAsItIsRemovedKeepsItsFile) {
    put(1, Status::queued);
    start(1);
    for (const char* name : {"1", "1.part", "1.vlm"}) {
        touch(folder() / name);
    }
    // Releasing the engine between the mark and the stop lets the transfer complete although the
    // item is already out of the list. The finished file then stays, while the partial file and
    // the state beside it go.
    remove_running(1, [&] { engine->release("http://h/1"); });
    shell.wait_idle();
    EXPECT_TRUE(fs::exists(folder() / "1"));
    EXPECT_FALSE(fs::exists(folder() / "1.part"));
    EXPECT_FALSE(fs::exists(folder() / "1.vlm"));
    EXPECT_FALSE(item(1));
}

TEST_F(Job, ProgressAfterRemovalChangesNothing) {
    put(1, Status::paused);
    engine::EngineProgress progress;
    progress.done = 5;
    on_engine_progress(shell, 99, progress);
    EXPECT_TRUE(shell.events().empty());
}

TEST_F(Job, SetItemStatus) {
    put(1, Status::paused, [](Item& i) { i.error = "kept"; });
    set_item_status(shell, 1, Status::queued);
    EXPECT_EQ(item_events().at(0).status, Status::queued);
    EXPECT_EQ(item_events().at(0).error, "kept");
    EXPECT_EQ(saved_list().at(0).status, Status::queued);

    // With the item gone, the call sends no event but still saves: the file, which held item 1,
    // becomes an empty list.
    downloads().items.lock()->clear();
    set_item_status(shell, 1, Status::paused);
    EXPECT_EQ(shell.events().size(), 1u);
    EXPECT_TRUE(saved_list().empty());
}

} // namespace
} // namespace velmor::manager
