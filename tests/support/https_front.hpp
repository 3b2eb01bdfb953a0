#pragma once

#include "tests/support/temp_dir.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace velmor::testing {

// A TLS front on 127.0.0.1 (an ephemeral port) for a plain server on another local port:
// each connection is decrypted and relayed both ways. Its certificate, for 127.0.0.1, is
// made by the openssl command when the front starts and is trusted by nobody else.
class HttpsFront {
  public:
    explicit HttpsFront(std::uint16_t backend_port);
    // Closes every connection and joins the threads.
    ~HttpsFront();
    HttpsFront(const HttpsFront&) = delete;
    HttpsFront& operator=(const HttpsFront&) = delete;

    // "https://127.0.0.1:PORT" followed by `path`.
    std::string url(std::string_view path) const;
    // The certificate a client must trust to reach the front.
    std::filesystem::path certificate() const;

  private:
    struct State;
    TempDir folder_;
    std::unique_ptr<State> state_;
};

} // namespace velmor::testing
