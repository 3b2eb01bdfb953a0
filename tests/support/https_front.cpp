/*
 * Terminates TLS on one loopback port and passes the decrypted bytes to a plain server on another,
 * with the replies going back the same way. The constructor makes a certificate, loads it into an
 * SSL_CTX, opens the listener and then starts an acceptor thread, which gives each accepted
 * connection a thread of its own. The threads share the State object and wait in short polls so
 * that they notice its stopping flag. The destructor sets that flag and joins the threads before
 * it releases what they use.
 */
#include "tests/support/https_front.hpp"

#include "platform/process.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <fmt/format.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace velmor::testing {
namespace {

// Longest single wait in poll; an idle loop looks at `stopping` again after about this time.
constexpr int poll_ms = 50;
constexpr std::size_t relay_block = 64 * 1024;

void make_certificate(const std::filesystem::path& folder) {
    const auto made = platform::run_process(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
         "-keyout", (folder / "key.pem").string(), "-out", (folder / "cert.pem").string()},
        [] { return false; });
    if (!made || !*made || (*made)->exit_code != 0) {
        throw std::runtime_error("https front: openssl could not make a certificate");
    }
}

int listen_on_loopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is still zero, so bind lets the kernel pick a free one. getsockname
    // then writes the chosen port back into `address`.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("https front: cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

int connect_to_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A failed socket call skips the connect and its -1 is returned below, so callers need only
    // test for a negative value.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error; otherwise SIGPIPE would by
        // default end the whole test program. One send may take only part of the data: if 40000 of
        // 65536 bytes go out, the loop goes on with the remaining 25536.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

struct HttpsFront::State {
    std::uint16_t backend_port = 0;
    std::uint16_t port = 0;
    int listener = -1;
    SSL_CTX* context = nullptr;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    // Changed only under `mutex`. An entry stays in the list after its relay has ended, until the
    // destructor clears it.
    std::list<std::jthread> connections;
    std::jthread acceptor;

    // Relays one accepted connection until either side closes it or the front stops.
    void relay(int client) {
        SSL* tls = SSL_new(context);
        SSL_set_fd(tls, client);
        // The backend is contacted only after the TLS handshake succeeds; a failed handshake
        // leaves just the client side to clean up.
        const int backend = SSL_accept(tls) == 1 ? connect_to_loopback(backend_port) : -1;
        if (backend >= 0) {
            pump(tls, client, backend);
            SSL_shutdown(tls);
            ::close(backend);
        }
        // SSL_set_fd does not hand over the descriptor, so SSL_free leaves it open and it is
        // closed separately.
        SSL_free(tls);
        ::close(client);
    }

    void pump(SSL* tls, int client, int backend) {
        std::string block(relay_block, '\0');
        while (!stopping) {
            pollfd fds[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
            // Bytes already decrypted wait inside the SSL object and do not make the socket
            // readable, so poll alone could sleep while there is data to relay.
            const bool pending = SSL_pending(tls) > 0;
            if (!pending && ::poll(fds, 2, poll_ms) <= 0) {
                continue;
            }
            // When `pending` skipped the poll, both revents are still zero, so this round serves
            // only the client. Hang-up and error count as readable because the read then returns
            // zero or less, which ends the relay.
            if (pending || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const int got = SSL_read(tls, block.data(), static_cast<int>(block.size()));
                if (got <= 0 || !send_all(backend, block.data(), static_cast<std::size_t>(got))) {
                    return;
                }
            }
            if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t got = ::recv(backend, block.data(), block.size(), 0);
                if (got <= 0 || SSL_write(tls, block.data(), static_cast<int>(got)) <= 0) {
                    return;
                }
            }
        }
    }

    void accept_loop() {
        while (!stopping) {
            pollfd fd{listener, POLLIN, 0};
            if (::poll(&fd, 1, poll_ms) <= 0) {
                continue;
            }
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            std::scoped_lock lock(mutex);
            connections.emplace_back([this, client] { relay(client); });
        }
    }
};

HttpsFront::HttpsFront(std::uint16_t backend_port) : state_(std::make_unique<State>()) {
    make_certificate(folder_.path());
    state_->backend_port = backend_port;
    state_->context = SSL_CTX_new(TLS_server_method());
    if (state_->context == nullptr ||
        SSL_CTX_use_certificate_file(state_->context, certificate().c_str(), SSL_FILETYPE_PEM) !=
            1 ||
        SSL_CTX_use_PrivateKey_file(state_->context, (folder_ / "key.pem").c_str(),
                                    SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("https front: cannot load the certificate");
    }
    state_->listener = listen_on_loopback(state_->port);
    // Started last: from here on other threads read the port, the context and the listener without
    // a lock, so these must be set before and left alone afterwards.
    state_->acceptor = std::jthread([state = state_.get()] { state->accept_loop(); });
}

HttpsFront::~HttpsFront() {
    state_->stopping = true;
    // The acceptor has to end first, so that no connection can be added once the list is cleared.
    state_->acceptor.join();
    {
        std::scoped_lock lock(state_->mutex);
        // Destroying a jthread joins it, so this waits for each relay to end. Holding the lock
        // cannot deadlock, since relay never takes it.
        state_->connections.clear();
    }
    ::close(state_->listener);
    SSL_CTX_free(state_->context);
}

std::string HttpsFront::url(std::string_view path) const {
    return fmt::format("https://127.0.0.1:{}{}", state_->port, path);
}

std::filesystem::path HttpsFront::certificate() const {
    return folder_ / "cert.pem";
}

} // namespace velmor::testing
