/*
 * Lets a test call a manager command by name and get its answer back as a value. call() gives the
 * dispatcher a Reply that writes into a local Answers, then waits until an answer has come or the
 * shell is idle.
 */
#pragma once

#include "app/native/manager/dispatcher.hpp"
#include "tests/manager/manager_fixture.hpp"
#include "tests/manager/recording_services.hpp"
#include "tests/support/file_text.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmor::testing {

// Every answer that one call received.
class Answers {
  public:
    manager::Reply reply() {
        // The callback keeps a pointer to this object, so the object must outlive any answer still
        // to come.
        return manager::Reply([this](manager::ReplyValue value) {
            std::scoped_lock lock(mutex_);
            values_.push_back(std::move(value));
        });
    }
    std::vector<manager::ReplyValue> values() const {
        std::scoped_lock lock(mutex_);
        // Returns a copy, which the caller can read without the lock while another answer arrives.
        return values_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<manager::ReplyValue> values_;
};

// The manager reached through the dispatcher, as the page reaches it.
class CommandTest : public ManagerTest {
  protected:
    // Calls a command and gives its one answer; a command that answers later is waited for.
    manager::ReplyValue call(const std::string& name,
                             nlohmann::json args = nlohmann::json::object()) {
        Answers answers;
        manager::dispatch_command(context(), {name, std::move(args), answers.reply()});
        // Waits in steps of 10 ms. Idleness also ends the loop, so a command that never answers
        // fails the check below instead of hanging the test.
        while (answers.values().empty() && !shell.wait_idle_for(std::chrono::milliseconds(10))) {
        }
        // Read again, because the answer may have come after the loop's last look and before the
        // shell went idle.
        const auto values = answers.values();
        EXPECT_EQ(values.size(), 1u) << name;
        // EXPECT_EQ lets the test go on, so an empty list must not be indexed here.
        return values.empty() ? manager::ReplyValue(std::unexpected("no answer")) : values[0];
    }

    manager::CommandContext context() { return {shell, services}; }

    std::optional<manager::Status> status_of(std::uint64_t id) {
        const auto found = item(id);
        return found ? std::optional(found->status) : std::nullopt;
    }

    std::filesystem::path list_path() const { return home.data_dir() / "downloads.json"; }
    std::filesystem::path prefs_path() const { return home.data_dir() / "prefs.json"; }

    std::size_t events_named(std::string_view name) const {
        const auto events = shell.events();
        return static_cast<std::size_t>(std::ranges::count(events, name, &Event::name));
    }

    std::shared_ptr<manager::DesktopServices> services = std::make_shared<RecordingServices>();
};

} // namespace velmor::testing
