/*
 * Stands in for the real desktop services in tests: each override passes its name, and for
 * open_link the url too, to one private method that stores the text and echoes it in the reply. A
 * test can thus check both that a command reached the right service and that the reply came back.
 * One mutex guards the list.
 */
#pragma once

#include "app/native/manager/desktop_services.hpp"
#include "app/native/manager/json_text.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmor::testing {

// Desktop services that record each call and answer {"answer": the call}.
class RecordingServices : public manager::DesktopServices {
  public:
    using ReplyValue = manager::ReplyValue;
    using ShellHandle = manager::ShellHandle;

    ReplyValue run_schedule_now(ShellHandle&) override { return record("run_schedule_now"); }
    ReplyValue video_status(ShellHandle&) override { return record("video_status"); }
    ReplyValue open_link(const std::string& url) override { return record("open_link " + url); }
    ReplyValue check_update(ShellHandle&) override { return record("check_update"); }
    ReplyValue enable_video(ShellHandle&) override { return record("enable_video"); }
    ReplyValue tobri_feed(ShellHandle&) override { return record("tobri_feed"); }
    ReplyValue install_update(ShellHandle&) override { return record("install_update"); }

    // Returns a copy made under the lock, so the caller can go through it while further calls are
    // recorded.
    std::vector<std::string> calls() const {
        std::scoped_lock lock(mutex_);
        return calls_;
    }

  private:
    ReplyValue record(std::string call) {
        std::scoped_lock lock(mutex_);
        // Copied, not moved, because the reply needs the text again: open_link("x") answers
        // {"answer":"open_link x"}.
        calls_.push_back(call);
        return manager::OrderedJson{{"answer", call}};
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace velmor::testing
