/*
 * Delivers an answer through the sink shared by all copies of a Reply.
 */
#include "app/native/manager/command_reply.hpp"

namespace velmor::manager {

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}

bool Reply::answer(ReplyValue value) const {
    // The exchange lets exactly one thread see false, so the sink runs once even when two copies
    // answer together. The flag is set before the sink runs.
    if (state_->answered.exchange(true)) {
        return false;
    }
    state_->sink(std::move(value));
    return true;
}

} // namespace velmor::manager
