/*
 * Matches each logged request to a stored route and hands back a copy of that route, so that no
 * lock is held while the answer is sent.
 */
#include "tests/support/route_table.hpp"

#include <string_view>

namespace velmor::testing {

void RouteTable::set(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    // A fresh Entry restarts the numbering and the sent budget, while counts_ goes on.
    routes_.insert_or_assign(path, Entry{std::move(route)});
}

void RouteTable::update(const std::string& path, const std::function<void(Route&)>& change) {
    std::lock_guard lock(mutex_);
    // Runs under the lock, so `change` must not call back into this table.
    change(routes_.at(path).route);
}

std::optional<RouteHit> RouteTable::take(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    log_.push_back(request);
    const std::string_view target = request.target;
    auto found = routes_.find(target);
    if (found == routes_.end()) {
        found = routes_.find(target.substr(0, target.find('?')));
    }
    if (found == routes_.end()) {
        ++counts_[std::string(target.substr(0, target.find('?')))];
        return std::nullopt;
    }
    // Counts under the matched key: "/file?part=2" served by the route "/file" adds to "/file".
    ++counts_[found->first];
    auto& entry = found->second;
    return RouteHit{entry.route, ++entry.requests_since_set, entry.sent_under_budget};
}

std::uint64_t RouteTable::request_count() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

std::uint64_t RouteTable::request_count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(path);
    return found == counts_.end() ? 0 : found->second;
}

std::vector<RecordedRequest> RouteTable::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

} // namespace velmor::testing
