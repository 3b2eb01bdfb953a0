#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmor::testing {

// What one client sent: its first line (without the line feed) and whatever came after it
// until the client closed.
struct ReceivedRequest {
    std::string line;
    std::string after_line;
};

// A local stream socket server at `path` that serves one client at a time: it reads one
// line, writes the answer's bytes as they are (nothing to close without answering; an
// answer without a final line feed ends the server's output), and reads on until the
// client closes. While holding, clients queue up (at most one waits;
// later ones are refused as busy) and nobody is accepted.
class TestSocketServer {
  public:
    using Answer = std::function<std::optional<std::string>(const std::string& line)>;

    TestSocketServer(std::filesystem::path path, Answer answer, bool holding = false);
    ~TestSocketServer();
    TestSocketServer(const TestSocketServer&) = delete;
    TestSocketServer& operator=(const TestSocketServer&) = delete;

    void start_accepting();
    // Waits until `count` clients have been accepted.
    void wait_for_accepted(std::size_t count) const;
    std::vector<ReceivedRequest> requests() const;
    // Waits until `count` clients have been served and closed, or `limit` has passed.
    std::vector<ReceivedRequest>
    wait_for_requests(std::size_t count,
                      std::chrono::seconds limit = std::chrono::seconds(120)) const;

  private:
    void serve();
    void serve_client(int fd);

    std::filesystem::path path_;
    Answer answer_;
    int listener_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool accepting_ = false;
    bool stopping_ = false;
    int client_ = -1;
    std::size_t accepted_ = 0;
    std::vector<ReceivedRequest> requests_;
    std::thread thread_;
};

// A connection made and never accepted, which fills a holding server's queue.
class QueuedClient {
  public:
    explicit QueuedClient(const std::filesystem::path& path);
    ~QueuedClient();
    QueuedClient(const QueuedClient&) = delete;
    QueuedClient& operator=(const QueuedClient&) = delete;

  private:
    int fd_ = -1;
};

} // namespace velmor::testing
