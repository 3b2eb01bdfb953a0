/*
 * Implements a one-client-at-a-time socket server on a thread of its own, and a client that only
 * takes a place in its queue. The constructor binds and listens before it starts the thread;
 * `serve` waits for permission, accepts, and hands the connection to `serve_client`, which calls
 * the answer function and records the request. The mutex guards the flags, the current client, the
 * accepted count and the request list, and the condition variable announces their changes. The
 * destructor ends a blocked wait, accept or receive before it joins the thread.
 */
#include "tests/bridge/test_socket_server.hpp"

#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmor::testing {
namespace {

sockaddr_un address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct starts zeroed and the last byte is left alone, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

void write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // `send` may take only part of the data, hence the loop. MSG_NOSIGNAL makes a client that
        // has gone away show up as an error here instead of a signal that ends the test process.
        const ssize_t sent = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        done += static_cast<std::size_t>(sent);
    }
}

} // namespace

TestSocketServer::TestSocketServer(std::filesystem::path path, Answer answer, bool holding)
    : path_(std::move(path)), answer_(std::move(answer)), accepting_(!holding) {
    // SOCK_CLOEXEC keeps the socket out of programs that the tests start.
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = address_of(path_);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 0) != 0) {
        throw std::runtime_error("cannot listen on " + path_.string());
    }
    // Started last, because the thread uses the listener and the other members at once.
    thread_ = std::thread([this] { serve(); });
}

TestSocketServer::~TestSocketServer() {
    {
        // Setting the flag under the lock means `serve` cannot miss it between checking its
        // condition and going to sleep. Shutting the client down ends a `recv` that is waiting on
        // it.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (client_ >= 0) {
            ::shutdown(client_, SHUT_RDWR);
        }
    }
    changed_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    // The listener is closed only after the join, so the thread cannot call accept on a descriptor
    // number that has been given to something else.
    thread_.join();
    ::close(listener_);
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void TestSocketServer::start_accepting() {
    {
        std::lock_guard lock(mutex_);
        accepting_ = true;
    }
    changed_.notify_all();
}

void TestSocketServer::wait_for_accepted(std::size_t count) const {
    std::unique_lock lock(mutex_);
    // This wait has no time limit, unlike the one for requests.
    changed_.wait(lock, [&] { return accepted_ >= count; });
}

std::vector<ReceivedRequest> TestSocketServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<ReceivedRequest> TestSocketServer::wait_for_requests(std::size_t count,
                                                                 std::chrono::seconds limit) const {
    std::unique_lock lock(mutex_);
    // On a timeout the list is returned as it is, so it can be shorter than `count`.
    changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    return requests_;
}

void TestSocketServer::serve() {
    while (true) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return accepting_ || stopping_; });
            if (stopping_) {
                return;
            }
        }
        // The lock is not held while accept blocks, or the destructor could not take it to stop
        // the server.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // The server may have been stopped since accept returned. The destructor then saw no
            // client to shut down, so serving this one could block and hold up the join.
            if (stopping_) {
                ::close(fd);
                return;
            }
            client_ = fd;
            ++accepted_;
        }
        changed_.notify_all();
        serve_client(fd);
        {
            std::lock_guard lock(mutex_);
            // Cleared before the close, so the destructor does not shut down a descriptor number
            // that is already in use elsewhere.
            client_ = -1;
        }
        ::close(fd);
    }
}

void TestSocketServer::serve_client(int fd) {
    ReceivedRequest request;
    std::string received;
    char buffer[65536];
    bool answered = false;
    while (true) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
        // The search covers what has gathered so far, since a line may come in parts: "ab" and
        // then "c\nd" give the line "abc" and leave "d" for after_line.
        const auto end = received.find('\n');
        if (answered || end == std::string::npos) {
            continue;
        }
        request.line = received.substr(0, end);
        received.erase(0, end + 1);
        answered = true;
        const std::optional<std::string> reply = answer_(request.line);
        // Leaving the loop makes `serve` close the connection, and the request is still recorded
        // below.
        if (!reply) {
            break;
        }
        write_all(fd, *reply);
        // Only the sending side is closed: the client sees the end of the answer while its further
        // bytes can still be read.
        if (!reply->ends_with('\n')) {
            ::shutdown(fd, SHUT_WR);
        }
    }
    request.after_line = answered ? received : std::string();
    if (!answered && received.empty()) {
        return; // a client that queued and left without sending anything
    }
    // The client left before sending a line feed, so the unfinished text is kept as its line.
    if (!answered) {
        request.line = received;
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    changed_.notify_all();
}

QueuedClient::QueuedClient(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = address_of(path);
    // Connecting to a local stream socket succeeds once the connection is queued, without an
    // accept, so the place is taken when the constructor returns.
    if (fd_ < 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot queue a client on " + path.string());
    }
}

QueuedClient::~QueuedClient() {
    ::close(fd_);
}

} // namespace velmor::testing
