#pragma once

#include "app/native/manager/engine_calls.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace velmor::testing {

// A scripted engine. Each call reports one progress (naming its file inside the target
// folder after the URL's last segment when it picks a name), then holds until the test
// releases its URL or its stop flag is set, and returns the scripted result.
class FakeEngine final : public manager::Engine {
  public:
    struct Script {
        bool hold = true;
        // Stopped: an incomplete success (a segmented download) or an error (single stream).
        bool stop_as_error = false;
        // Released: completed, or this error.
        std::optional<std::string> error;
        std::optional<std::uint64_t> size = 100;

        static Script stopping_with_error() {
            Script script;
            script.stop_as_error = true;
            return script;
        }
        static Script failing(std::string text) {
            Script script;
            script.error = std::move(text);
            return script;
        }
    };

    void script(const std::string& url, Script script) {
        std::scoped_lock lock(mutex_);
        scripts_[url] = script;
    }

    void release(const std::string& url) {
        std::scoped_lock lock(mutex_);
        released_.insert(url);
        changed_.notify_all();
    }

    // Waits (at most a few seconds) until `count` calls have begun in all.
    bool wait_for_calls(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return requests_.size() >= count; });
    }

    std::vector<manager::EngineRequest> requests() const {
        std::scoped_lock lock(mutex_);
        return requests_;
    }
    std::vector<std::string> running_urls() const {
        std::scoped_lock lock(mutex_);
        std::vector<std::string> urls;
        for (const auto& [url, count] : active_) {
            if (count > 0) {
                urls.push_back(url);
            }
        }
        return urls;
    }
    // The most calls that ran at the same moment.
    int most_at_once() const {
        std::scoped_lock lock(mutex_);
        return most_at_once_;
    }
    // Calls that ended because their stop flag was set.
    std::size_t stopped_calls() const {
        std::scoped_lock lock(mutex_);
        return stopped_calls_;
    }
    bool gave_up_waiting() const {
        std::scoped_lock lock(mutex_);
        return gave_up_;
    }
    bool ran_one_url_twice_at_once() const {
        std::scoped_lock lock(mutex_);
        return twice_at_once_;
    }

    manager::EngineResult http_download(engine::DownloadOptions options) const override {
        auto target = options.target.value_or(".");
        return run(options, target, options.pick_name, options.on_progress, options.stop);
    }
    manager::EngineResult media_download(engine::MediaOptions options) const override {
        return run(options, options.target, options.pick_name, options.on_progress, options.stop);
    }

  private:
    manager::EngineResult run(manager::EngineRequest request, const std::filesystem::path& target,
                              bool pick_name, const engine::ProgressCallback& on_progress,
                              const engine::StopFlag& stop) const {
        const std::string url = std::visit([](const auto& o) { return o.url; }, request);
        const auto output = pick_name ? target / std::filesystem::path(url).filename() : target;
        const Script script = begin(url, std::move(request));
        engine::EngineProgress progress;
        progress.output = output;
        progress.done = 10;
        progress.total = script.size;
        progress.speed = 5.0;
        progress.active = 1;
        progress.segments = {{0, 10, 100}};
        progress.ranges = true;
        if (on_progress) {
            on_progress(progress);
        }
        const bool released = wait(url, script, stop);
        end(url);
        if (!released) {
            if (script.stop_as_error) {
                return std::unexpected(engine::EngineError::message("توقف التنزيل"));
            }
            return engine::TransferResult{script.size, output, 10, 0.1, 100, 1, false, false, true};
        }
        if (script.error) {
            return std::unexpected(
                engine::EngineError::message(*script.error).context("تنزيل الملف"));
        }
        return engine::TransferResult{script.size, output, 100, 0.1, 1000, 1, true, false, true};
    }

    Script begin(const std::string& url, manager::EngineRequest request) const {
        std::scoped_lock lock(mutex_);
        if (++active_[url] > 1) {
            twice_at_once_ = true;
        }
        most_at_once_ = std::max(most_at_once_, ++at_once_);
        requests_.push_back(std::move(request));
        changed_.notify_all();
        auto found = scripts_.find(url);
        return found == scripts_.end() ? Script{} : found->second;
    }

    // True when released, false when stopped. A call that nobody can stop any more gives
    // up after a while and is noted, so that a test fails instead of hanging.
    bool wait(const std::string& url, const Script& script, const engine::StopFlag& stop) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::unique_lock lock(mutex_);
        while (script.hold && !released_.contains(url)) {
            if (stop.is_set()) {
                ++stopped_calls_;
                return false;
            }
            if (std::chrono::steady_clock::now() > give_up) {
                gave_up_ = true;
                return false;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(2));
        }
        return true;
    }

    void end(const std::string& url) const {
        std::scoped_lock lock(mutex_);
        --active_[url];
        --at_once_;
        released_.erase(url);
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Script> scripts_;
    mutable std::set<std::string> released_;
    mutable std::map<std::string, int> active_;
    mutable std::vector<manager::EngineRequest> requests_;
    mutable bool twice_at_once_ = false;
    mutable std::size_t stopped_calls_ = 0;
    mutable bool gave_up_ = false;
    mutable int at_once_ = 0;
    mutable int most_at_once_ = 0;
};

} // namespace velmor::testing
