#pragma once

#include "engine/http/client/connection_pool.hpp"
#include "engine/http/client/curl_failure.hpp"
#include "engine/http/client/response_head.hpp"
#include "engine/shared/stop_flag.hpp"

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::engine {

enum class TransferWait { ready, stalled, stopped };

// One request on a session of the pool, run by curl on the caller's thread: it collects
// the final answer's head and takes the body one chunk at a time, curl pausing while the
// chunk is full. Ending it early closes the connection; the session goes back to the pool.
class CurlTransfer {
  public:
    using Clock = std::chrono::steady_clock;

    CurlTransfer(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<CurlSession> session);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Sends the request and runs it until the final head is in or the transfer ended. Gives
    // up `head_timeout` after a request was sent without its head, or soon after `stop`.
    TransferWait start(const std::string& url, const HeaderList& headers,
                       std::chrono::nanoseconds head_timeout, const StopFlag& stop);
    // Drops the chunk taken last and runs until body data is in or the transfer ended,
    // then gathers more as `gathering` allows while the chunk has room, paying its limiter
    // as the data arrives. Gives up after `stall` without data or soon after `stop`; data
    // already in (and paid for) is then still ready.
    TransferWait await_chunk(std::chrono::nanoseconds stall, const StopFlag& stop,
                             Gathering gathering);

    // The body data waiting to be read (and paid for); empty when there is none.
    std::string_view chunk();
    // Set once the transfer ended without its whole answer.
    const std::optional<CurlFailure>& failure() const { return failure_; }

    bool head_done() const { return head_done_; }
    const ResponseHead& head() const { return head_; }
    const std::string& final_url() const { return final_url_; }
    std::optional<std::uint64_t> content_length() const { return content_length_; }
    // The address being requested now.
    std::string current_url() const;
    // Where the final answer's Location points, resolved against the address; nothing
    // when it has none or it cannot be read.
    std::optional<std::string> redirect_url() const;

  private:
    TransferWait run_until(bool (CurlTransfer::*ready)() const, const StopFlag& stop);
    bool has_chunk() const { return !session_->chunk.empty(); }
    bool gathered() const { return paused_ || session_->chunk.size() >= enough_; }
    bool has_unpaid() const { return paid_ < session_->chunk.size(); }
    bool unpaid_or_gathered() const { return has_unpaid() || gathered(); }
    bool settled() const { return paid_ >= enough_ || (!has_unpaid() && gathered()); }
    void drop_handed_out();
    void gather(Gathering gathering, const StopFlag& stop);
    void gather_paid(Gathering gathering, const StopFlag& stop);
    void pay(SpeedLimiter& limiter, const StopFlag& stop, Clock::time_point until);
    void perform();
    void finish(CURLcode code);
    void take_final_head();
    int poll_timeout_ms(Clock::time_point now) const;

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
    static int on_request(void* self, char* primary_ip, char* local_ip, int primary_port,
                          int local_port);

    std::shared_ptr<ConnectionPool> pool_;
    std::unique_ptr<CurlSession> session_;
    CurlList request_headers_;
    bool attached_ = false;

    HeadReader reader_;
    bool head_done_ = false;
    ResponseHead head_;
    std::string answered_url_;
    std::string final_url_;
    std::optional<std::uint64_t> content_length_;

    // Set while the head is awaited: each request sent restarts the wait.
    std::optional<std::chrono::nanoseconds> head_timeout_;
    std::optional<Clock::time_point> deadline_;
    // The chunk size at which gathering stops and curl is paused.
    std::uint64_t enough_ = std::numeric_limits<std::uint64_t>::max();
    // Bytes at the front of the chunk: paid for, and handed out by the last `chunk`.
    std::size_t paid_ = 0;
    std::size_t handed_out_ = 0;
    bool paused_ = false;
    bool finished_ = false;
    std::optional<CurlFailure> failure_;
};

} // namespace velmor::engine
