#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace velmor::manager {

// What a command answers: a JSON value, or an error text that rejects the call.
using ReplyValue = std::expected<nlohmann::ordered_json, std::string>;

// The answer channel of one page call. Copies share it; the first answer given from any
// copy, on any thread, is delivered and every later one is dropped.
class Reply {
  public:
    using Sink = std::function<void(ReplyValue)>;

    explicit Reply(Sink sink);

    // Gives true when this call delivered the answer.
    bool answer(ReplyValue value) const;
    bool resolve(nlohmann::ordered_json value) const { return answer(std::move(value)); }
    bool reject(std::string text) const { return answer(std::unexpected(std::move(text))); }

    bool answered() const { return state_->answered.load(); }

  private:
    struct State {
        std::atomic<bool> answered{false};
        Sink sink;
    };
    std::shared_ptr<State> state_;
};

} // namespace velmor::manager
