/*
 * Runs one HTTP exchange on a borrowed session and hands out its body in chunks. start drives curl
 * until the final head is in; then each await_chunk drives it until body data is there, and chunk
 * gives a view of that data. Progress is made mainly in run_until, on the caller's thread: perform
 * lets curl call the static callbacks, which change the state that run_until then tests. on_body
 * pauses curl when the chunk holds enough, and await_chunk resumes it once the chunk is empty.
 */
#include "engine/http/client/curl_transfer.hpp"

#include "engine/http/client/curl_proxy.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace velmor::engine {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The longest wait when nothing else bounds it; curl's own timers end it sooner.
constexpr milliseconds idle_wait{std::numeric_limits<int>::max()};

CurlTransfer::Clock::time_point deadline_after(nanoseconds wait) {
    const auto now = CurlTransfer::Clock::now();
    // Adding a very long wait would overflow the clock, so it becomes the latest time point, which
    // in effect is no deadline.
    if (wait >= CurlTransfer::Clock::time_point::max() - now) {
        return CurlTransfer::Clock::time_point::max();
    }
    return now + std::chrono::duration_cast<CurlTransfer::Clock::duration>(wait);
}

// An empty value is sent as "name;", which curl turns into an empty header.
CurlList header_list(const HeaderList& headers) {
    CurlList list;
    for (const auto& [name, value] : headers) {
        // Blank values need their own form, because curl reads "name:" with nothing after it as an
        // order to leave that header out.
        const bool blank = value.find_first_not_of(" \t") == std::string::npos;
        const auto line = blank ? fmt::format("{};", name) : fmt::format("{}: {}", name, value);
        if (auto* longer = curl_slist_append(list.get(), line.c_str())) {
            // The append returns the head of the same list, so the old pointer is given up first;
            // a reset alone would free nodes that the new head still uses.
            list.release();
            list.reset(longer);
        }
    }
    return list;
}

} // namespace

CurlTransfer::CurlTransfer(std::shared_ptr<ConnectionPool> pool,
                           std::unique_ptr<CurlSession> session)
    : pool_(std::move(pool)), session_(std::move(session)) {}

CurlTransfer::~CurlTransfer() {
    // The easy handle has to leave the multi handle before another transfer can add it again; it
    // is inside only if adding it worked.
    if (attached_) {
        curl_multi_remove_handle(session_->multi.get(), session_->easy.get());
    }
    // Clearing keeps the reserved memory, so the next request starts with an empty chunk and no
    // new allocation.
    session_->chunk.clear();
    pool_->release(std::move(session_));
}

TransferWait CurlTransfer::start(const std::string& url, const HeaderList& headers,
                                 nanoseconds head_timeout, const StopFlag& stop) {
    auto* easy = session_->easy.get();
    session_->error[0] = '\0';
    // curl does not copy the header list, so a member keeps it alive for the whole transfer.
    request_headers_ = header_list(headers);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    const auto proxy = capital_http_proxy(url);
    // curl copies the string, so the local may go. Null undoes a proxy set by an earlier request
    // on this session and leaves curl to its own look at the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy ? proxy->c_str() : nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request_headers_.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
    // The session outlives this transfer, so the pointers to it are set again by each start.
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlTransfer::on_request);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    answered_url_ = url;
    if (const auto code = curl_multi_add_handle(session_->multi.get(), easy); code != CURLM_OK) {
        // Reported as ready, with the failure kept: the caller finds no head and reads the reason
        // from failure().
        finished_ = true;
        failure_ = CurlFailure{CURLE_FAILED_INIT, {curl_multi_strerror(code)}};
        return TransferWait::ready;
    }
    attached_ = true;
    // No deadline runs yet. on_request starts it when the request is about to be sent, so the time
    // for connecting falls under curl's connect timeout instead.
    head_timeout_ = head_timeout;
    const auto wait = run_until(&CurlTransfer::head_done, stop);
    head_timeout_.reset();
    // The head's deadline must not run on into the reading of the body.
    deadline_.reset();
    return wait;
}

TransferWait CurlTransfer::await_chunk(nanoseconds stall, const StopFlag& stop,
                                       Gathering gathering) {
    // Ends the view that the last chunk() gave, as its bytes are removed or overwritten from here
    // on.
    drop_handed_out();
    // Set before curl is resumed, since on_body may run inside curl_easy_pause and reads it.
    enough_ = gathering.enough;
    if (paused_ && !has_chunk()) {
        // Cleared before the call, not after it: on_body may pause again while curl_easy_pause
        // runs, and that new pause would be lost.
        paused_ = false;
        if (const auto code = curl_easy_pause(session_->easy.get(), CURLPAUSE_CONT);
            code != CURLE_OK) {
            finish(code);
        }
    }
    if (!has_chunk() && !finished_) {
        deadline_ = deadline_after(stall);
        const auto wait = run_until(&CurlTransfer::has_chunk, stop);
        deadline_.reset();
        if (wait != TransferWait::ready) {
            return wait;
        }
    }
    if (gathering.limiter != nullptr && gathering.limiter->rate() != 0) {
        gather_paid(gathering, stop);
        // A stop is reported only when no paid bytes are waiting; otherwise those are handed on
        // first.
        return paid_ == 0 && stop.is_set() ? TransferWait::stopped : TransferWait::ready;
    }
    if (has_chunk() && gathering.max_wait > nanoseconds::zero()) {
        gather(gathering, stop);
    }
    // Without a rate limit the whole chunk counts as paid, so chunk() hands out everything.
    paid_ = session_->chunk.size();
    return TransferWait::ready;
}

void CurlTransfer::drop_handed_out() {
    auto& chunk = session_->chunk;
    if (handed_out_ == chunk.size()) {
        chunk.clear();
    } else {
        // The unpaid rest moves to the front: of 100 bytes with 60 paid and handed out, 40 stay
        // and paid_ falls to 0.
        chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(handed_out_));
    }
    paid_ -= handed_out_;
    handed_out_ = 0;
}

// Adds body data to the chunk until it is full or holds enough, the transfer ended, the
// wait passed or `stop` is set; how the wait ended does not matter, as data is in.
void CurlTransfer::gather(Gathering gathering, const StopFlag& stop) {
    if (gathered() || finished_) {
        return;
    }
    deadline_ = deadline_after(gathering.max_wait);
    (void)run_until(&CurlTransfer::gathered, stop);
    deadline_.reset();
}

// Pays for the data as it arrives, at least one piece of it, and gathers more while the
// wait allows; each connection so hands on paid data at least every `max_wait`.
void CurlTransfer::gather_paid(Gathering gathering, const StopFlag& stop) {
    if (!has_chunk()) {
        return;
    }
    const auto until = deadline_after(gathering.max_wait);
    pay(*gathering.limiter, stop, until);
    while (!settled() && !stop.is_set() && Clock::now() < until) {
        // Waits for new data only when all that is held has been paid for; if the transfer is over
        // as well, nothing more can come.
        if (!has_unpaid()) {
            if (finished_) {
                return;
            }
            deadline_ = until;
            (void)run_until(&CurlTransfer::unpaid_or_gathered, stop);
            deadline_.reset();
        }
        pay(*gathering.limiter, stop, until);
    }
}

void CurlTransfer::pay(SpeedLimiter& limiter, const StopFlag& stop, Clock::time_point until) {
    const auto owed = session_->chunk.size() - paid_;
    if (owed > 0) {
        // Adds what the limiter granted, not what was owed, so a partial grant leaves the rest for
        // a later call.
        paid_ += static_cast<std::size_t>(limiter.pay(owed, stop, until));
    }
}

std::string_view CurlTransfer::chunk() {
    // Remembered so that the next await_chunk drops exactly these bytes; the chunk may hold more
    // that is not paid for yet.
    handed_out_ = paid_;
    return {session_->chunk.data(), paid_};
}

std::optional<std::string> CurlTransfer::redirect_url() const {
    char* url = nullptr;
    // curl owns this string, so the return copies it.
    curl_easy_getinfo(session_->easy.get(), CURLINFO_REDIRECT_URL, &url);
    return url != nullptr ? std::optional<std::string>(url) : std::nullopt;
}

std::string CurlTransfer::current_url() const {
    char* url = nullptr;
    curl_easy_getinfo(session_->easy.get(), CURLINFO_EFFECTIVE_URL, &url);
    return url != nullptr ? url : answered_url_;
}

// Waits in curl's poll, which a stop request interrupts through curl's wake-up.
TransferWait CurlTransfer::run_until(bool (CurlTransfer::*ready)() const, const StopFlag& stop) {
    // Closes the gap between the stop check and the poll: curl remembers a wake-up that comes
    // while no poll is running, and the next poll returns at once.
    const StopFlag::Watch watch(stop,
                                [multi = session_->multi.get()] { curl_multi_wakeup(multi); });
    for (;;) {
        perform();
        // Tested before the stop and the deadline, so a result that is already in wins over both.
        if ((this->*ready)() || finished_) {
            return TransferWait::ready;
        }
        if (stop.is_set()) {
            return TransferWait::stopped;
        }
        const auto now = Clock::now();
        if (deadline_ && now >= *deadline_) {
            return TransferWait::stalled;
        }
        curl_multi_poll(session_->multi.get(), nullptr, 0, poll_timeout_ms(now), nullptr);
    }
}

void CurlTransfer::perform() {
    int running = 0;
    if (const auto code = curl_multi_perform(session_->multi.get(), &running); code != CURLM_OK) {
        finished_ = true;
        failure_ = CurlFailure{CURLE_FAILED_INIT, {curl_multi_strerror(code)}};
        return;
    }
    int queued = 0;
    while (const auto* message = curl_multi_info_read(session_->multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) {
            finish(message->data.result);
        }
    }
}

// Leaves each finished transfer with a head, a failure or both. A success whose head no callback
// has taken yet gets it here if a status was read, and becomes CURLE_GOT_NOTHING if not.
void CurlTransfer::finish(CURLcode code) {
    finished_ = true;
    if (code != CURLE_OK) {
        failure_ = describe_failure(session_->easy.get(), code, session_->error);
    } else if (!head_done_ && reader_.head().status != 0) {
        take_final_head();
    } else if (!head_done_) {
        failure_ = CurlFailure{CURLE_GOT_NOTHING, {curl_easy_strerror(CURLE_GOT_NOTHING)}};
    }
}

void CurlTransfer::take_final_head() {
    head_done_ = true;
    // A copy, taken together with the address and the announced length, so that all three describe
    // the same answer.
    head_ = reader_.head();
    final_url_ = current_url();
    content_length_ = announced_length(head_);
}

int CurlTransfer::poll_timeout_ms(Clock::time_point now) const {
    auto wait = idle_wait;
    if (deadline_) {
        // Rounded up, so 2.3 ms left give 3 and the poll does not end just short of the deadline.
        // The cap by idle_wait keeps the value within an int.
        wait = std::min(wait, std::chrono::ceil<milliseconds>(*deadline_ - now));
    }
    return static_cast<int>(std::max(wait, milliseconds{1}).count());
}

std::size_t CurlTransfer::on_header(char* data, std::size_t, std::size_t count, void* self) {
    auto& transfer = *static_cast<CurlTransfer*>(self);
    // Lines after the final head, such as trailers of a chunked body, are ignored but still
    // reported as taken, because any other count makes curl abort the transfer.
    if (transfer.head_done_) {
        return count;
    }
    if (transfer.reader_.take_line(std::string_view(data, count))) {
        transfer.take_final_head();
    }
    return count;
}

// Takes what fits into the chunk until it holds enough; curl keeps the rest while paused.
std::size_t CurlTransfer::on_body(char* data, std::size_t, std::size_t count, void* self) {
    auto& transfer = *static_cast<CurlTransfer*>(self);
    if (!transfer.head_done_) {
        transfer.take_final_head();
    }
    auto& chunk = transfer.session_->chunk;
    // An empty chunk takes the data whatever its size, or a large piece could never get in. With
    // 500 KiB held, another 16 KiB would pass the 512 KiB limit, so curl pauses and delivers the
    // same piece again later.
    if (!chunk.empty() &&
        (chunk.size() + count > chunk_capacity || chunk.size() >= transfer.enough_)) {
        transfer.paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    chunk.insert(chunk.end(), data, data + count);
    return count;
}

int CurlTransfer::on_request(void* self, char*, char*, int, int) {
    auto& transfer = *static_cast<CurlTransfer*>(self);
    if (transfer.head_timeout_) {
        transfer.deadline_ = deadline_after(*transfer.head_timeout_);
    }
    return CURL_PREREQFUNC_OK;
}

} // namespace velmor::engine
