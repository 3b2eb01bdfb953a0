/*
 * Reads requests from one socket in turn and answers each from the route table, with the pacing,
 * stalls and cuts its plan asks for. serve_connection takes a head, records it and gets a plan,
 * which send_response writes out; it goes on only after a response that was sent whole and does
 * not ask to close. Bytes read past one head stay in `pending` for the next. Planned waits go
 * through the StopSignal, but a blocked recv or send needs the caller's shutdown of the socket.
 */
#include "tests/support/serve_connection.hpp"

#include "tests/support/request_head.hpp"
#include "tests/support/response_plan.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/types.h>

namespace velmor::testing {
namespace {

constexpr std::size_t max_head_size = 64 * 1024;
constexpr std::size_t receive_size = 16 * 1024;

// The next request head (without its blank line), leaving what follows in `pending`.
std::optional<std::string> receive_head(int socket, std::string& pending) {
    while (true) {
        const auto end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string head = pending.substr(0, end);
            pending.erase(0, end + 4);
            return head;
        }
        // Checked after the search, so a long head that is already complete still passes; one
        // without an end is given up past 64 KiB.
        if (pending.size() > max_head_size) {
            return std::nullopt;
        }
        char buffer[receive_size];
        const auto received = recv(socket, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            return std::nullopt;
        }
        pending.append(buffer, static_cast<std::size_t>(received));
    }
}

bool send_all(int socket, std::string_view data) {
    while (!data.empty()) {
        const auto sent = send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Holds a body to `bytes_per_second` by sending small slices on schedule.
class Pacer {
  public:
    explicit Pacer(std::uint64_t bytes_per_second) : rate_(bytes_per_second) {}

    std::uint64_t slice_limit() const {
        // A twentieth of a second's bytes, at least 1: 100,000 per second gives slices of 5,000,
        // and a rate below 20 still moves.
        return rate_ == 0 ? UINT64_MAX : std::max<std::uint64_t>(rate_ / 20, 1);
    }

    // Waits until the bytes sent so far are due; false when stopped meanwhile.
    bool wait(const StopSignal& stop) const {
        if (rate_ == 0) {
            return true;
        }
        // When the bytes already sent should be through: 5,000 at 100,000 per second are due 50 ms
        // after start_, and the first slice, with 0 sent, goes at once.
        const auto due = start_ + std::chrono::nanoseconds(sent_ * 1'000'000'000 / rate_);
        return stop.wait_until(
            std::chrono::time_point_cast<std::chrono::steady_clock::duration>(due));
    }

    void add(std::uint64_t bytes) { sent_ += bytes; }

    // Without this, the time spent in a stall would count as credit and the rest would go out in a
    // burst.
    void restart() {
        start_ = std::chrono::steady_clock::now();
        sent_ = 0;
    }

  private:
    std::uint64_t rate_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::uint64_t sent_ = 0;
};

// Takes up to `wanted` bytes from a shared budget; 0 once it is spent.
std::uint64_t take_from(const SharedBudget& budget, std::uint64_t wanted) {
    std::uint64_t sent = budget.sent->load();
    std::uint64_t taken = 0;
    do {
        // A failed exchange reloads `sent`, so the share is worked out anew: with a limit of 1500
        // and 1400 sent, 500 wanted bytes become 100.
        taken = sent >= budget.limit ? 0 : std::min(wanted, budget.limit - sent);
    } while (taken > 0 && !budget.sent->compare_exchange_weak(sent, sent + taken));
    return taken;
}

// Sends the planned body with its stalls and cut; false when the connection must end.
bool send_body(int socket, const ResponsePlan& plan, const StopSignal& stop) {
    const std::uint64_t end =
        std::min<std::uint64_t>(plan.body.size(), plan.cut_after.value_or(UINT64_MAX));
    auto stall = plan.stall_in_body;
    auto budget = plan.budget;
    Pacer pacer(plan.bytes_per_second);
    std::uint64_t sent = 0;
    while (true) {
        // Checked before the end test, so a stall placed exactly at the end still happens.
        if (stall && stall->after == sent) {
            if (!stop.wait_for(stall->time)) {
                return false;
            }
            stall.reset();
            pacer.restart();
        }
        if (sent == end) {
            // False for a cut body, which makes serve_connection return.
            return end == plan.body.size();
        }
        // Ends the slice at the stall, so that `sent` meets stall->after exactly.
        const auto stall_at = stall && stall->after > sent ? stall->after : end;
        auto size = std::min({end - sent, stall_at - sent, pacer.slice_limit()});
        if (budget) {
            size = take_from(*budget, size);
            if (size == 0) {
                if (budget->on_stall) {
                    budget->on_stall();
                }
                if (!stop.wait_for(budget->stall)) {
                    return false;
                }
                // One such stall per body: from here it sends its rest without drawing on the
                // budget.
                budget.reset();
                pacer.restart();
                continue;
            }
        }
        if (!pacer.wait(stop) || !send_all(socket, plan.body.substr(sent, size))) {
            return false;
        }
        sent += size;
        pacer.add(size);
    }
}

bool send_response(int socket, const ResponsePlan& plan, const StopSignal& stop) {
    if (plan.stall_before_head && !stop.wait_for(*plan.stall_before_head)) {
        return false;
    }
    return send_all(socket, plan.head) && send_body(socket, plan, stop);
}

} // namespace

void serve_connection(int socket, std::uint64_t connection, RouteTable& routes,
                      const StopSignal& stop) {
    std::string pending;
    while (!stop.stopped()) {
        const auto head = receive_head(socket, pending);
        auto request = head ? parse_request_head(*head) : std::nullopt;
        if (!request) {
            return;
        }
        request->connection = connection;
        const auto hit = routes.take(*request);
        // Called after take has released the table's lock, so the callback may change routes; this
        // request keeps the copy in `hit`.
        if (hit && hit->route.on_request) {
            hit->route.on_request(hit->number);
        }
        const auto plan = plan_response(*request, hit);
        if (!send_response(socket, plan, stop) || plan.close) {
            return;
        }
    }
}

} // namespace velmor::testing
