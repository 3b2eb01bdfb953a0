/*
 * Runs a loopback HTTP server with one accepting thread and one worker per connection. The
 * acceptor gives each socket an id; its worker serves it until serve_connection returns, then
 * closes it and lists the id as finished. A thread cannot join itself, so the acceptor joins
 * finished workers before it starts the next one, and shut_down joins whatever is left. The routes
 * and the stop signal carry their own locks; `mutex` guards only the sockets and workers.
 */
#include "tests/support/test_server.hpp"

#include "tests/support/route_table.hpp"
#include "tests/support/serve_connection.hpp"
#include "tests/support/stop_signal.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmor::testing {
namespace {

// A listening socket on 127.0.0.1 with a port the kernel picks.
class Listener {
  public:
    Listener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The zeroed port asks the kernel for a free one, and getsockname then reads back which it
        // chose.
        if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(socket_, SOMAXCONN) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // Needed here because a constructor that throws does not run its own destructor.
            close_socket();
            throw std::runtime_error("test server: cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close_socket(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int socket() const { return socket_; }
    std::uint16_t port() const { return port_; }

  private:
    void close_socket() {
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }

    int socket_;
    std::uint16_t port_ = 0;
};

} // namespace

struct TestServer::State {
    Listener listener;
    RouteTable routes;
    StopSignal stop;
    std::atomic<std::uint64_t> connections{0};

    std::mutex mutex; // guards the three below
    std::map<std::uint64_t, int> open_sockets;
    std::map<std::uint64_t, std::thread> workers;
    std::vector<std::uint64_t> finished;

    std::thread acceptor;

    void accept_loop();
    void start_worker(int socket);
    void end_worker(std::uint64_t id);
    void join_finished();
    void shut_down();
};

void TestServer::State::accept_loop() {
    while (true) {
        const int socket = accept4(listener.socket(), nullptr, nullptr, SOCK_CLOEXEC);
        // These concern a signal or one lost connection, not the listener.
        if (socket < 0 && (errno == EINTR || errno == ECONNABORTED)) {
            continue;
        }
        if (socket < 0) {
            return;
        }
        // A connection may slip in between the stop request and the listener's shutdown.
        if (stop.stopped()) {
            ::close(socket);
            return;
        }
        const int on = 1;
        // Without Nagle's delay, small paced slices leave at once.
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        join_finished();
        start_worker(socket);
    }
}

void TestServer::State::start_worker(int socket) {
    const auto id = ++connections;
    // Held until the thread is in `workers`: a short connection's end_worker has to wait for it,
    // so an id in `finished` has its worker in the map.
    std::lock_guard lock(mutex);
    open_sockets.emplace(id, socket);
    workers.emplace(id, std::thread([this, id, socket] {
                        serve_connection(socket, id, routes, stop);
                        end_worker(id);
                    }));
}

void TestServer::State::end_worker(std::uint64_t id) {
    // Closing and erasing under one lock keeps shut_down from acting on a descriptor number that
    // has been reused.
    std::lock_guard lock(mutex);
    ::close(open_sockets.at(id));
    open_sockets.erase(id);
    finished.push_back(id);
}

void TestServer::State::join_finished() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(mutex);
        for (const auto id : finished) {
            done.push_back(std::move(workers.at(id)));
            workers.erase(id);
        }
        finished.clear();
    }
    // The lock is free by now, so other workers can end while this waits.
    for (auto& worker : done) {
        worker.join();
    }
}

void TestServer::State::shut_down() {
    // The order matters: the flag ends waits and serving loops, the shutdown wakes accept4, and
    // once the acceptor is joined no worker can be added.
    stop.request_stop();
    ::shutdown(listener.socket(), SHUT_RDWR);
    acceptor.join();
    std::map<std::uint64_t, std::thread> remaining;
    {
        std::lock_guard lock(mutex);
        // Wakes workers blocked in recv or send; they still close their own sockets.
        for (const auto& [id, socket] : open_sockets) {
            ::shutdown(socket, SHUT_RDWR);
        }
        // Moved out so that the joins run without the lock, which end_worker needs.
        remaining.swap(workers);
    }
    for (auto& [id, worker] : remaining) {
        worker.join();
    }
}

TestServer::TestServer() : state_(std::make_unique<State>()) {
    state_->acceptor = std::thread([state = state_.get()] { state->accept_loop(); });
}

TestServer::~TestServer() {
    state_->shut_down();
}

void TestServer::route(const std::string& path, Route route) {
    state_->routes.set(path, std::move(route));
}

void TestServer::update(const std::string& path, const std::function<void(Route&)>& change) {
    state_->routes.update(path, change);
}

std::uint16_t TestServer::port() const {
    return state_->listener.port();
}

std::string TestServer::url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", port(), path);
}

std::uint64_t TestServer::connections() const {
    return state_->connections.load();
}

std::uint64_t TestServer::request_count() const {
    return state_->routes.request_count();
}

std::uint64_t TestServer::request_count(const std::string& path) const {
    return state_->routes.request_count(path);
}

std::vector<RecordedRequest> TestServer::requests() const {
    return state_->routes.requests();
}

} // namespace velmor::testing
