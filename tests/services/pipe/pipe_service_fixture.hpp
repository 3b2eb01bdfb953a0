/*
 * Gives socket tests a running service on a socket in a temporary folder, with the manager
 * fixture's shell behind it. The constructor starts the service, connect() opens a client to it,
 * and read_line() takes its replies one at a time to compare with the texts at the end.
 */
#pragma once

#include "app/native/services/pipe/pipe_service.hpp"
#include "platform/local_socket.hpp"
#include "tests/manager/manager_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace velmor::testing {

// Reads one line (with its line feed); what came before the end of input otherwise.
inline std::string read_line(const platform::LocalStream& stream) {
    std::string line;
    // Reading byte by byte leaves whatever follows the line feed in the stream, so the next call
    // starts at the next reply.
    std::array<char, 1> byte;
    while (!line.ends_with('\n')) {
        auto got = stream.read_some(byte);
        if (!got || *got == 0) {
            break;
        }
        line += byte[0];
    }
    return line;
}

// The real manager behind a running socket service in a temporary folder.
class PipeServiceTest : public ManagerTest {
  protected:
    // Passing true starts the service as the holder of the instance lock, which may replace a
    // leftover socket.
    PipeServiceTest() {
        auto started = services::PipeService::start(shell, socket(), true);
        EXPECT_TRUE(started.has_value()) << started.error();
        if (started) {
            service = std::move(*started);
        }
    }
    // The service ends while the shell it works on and the folder of its socket still exist.
    ~PipeServiceTest() override { service.reset(); }

    std::filesystem::path socket() const { return socket_dir / "velmor-bridge"; }

    platform::LocalStream connect() {
        auto stream = platform::LocalStream::connect(socket());
        EXPECT_TRUE(stream.has_value()) << stream.error().text();
        // A failed connection marks the test as failed and gives an empty stream, as a fatal check
        // cannot be used in a function that returns a value.
        return stream ? std::move(*stream) : platform::LocalStream();
    }

    TempDir socket_dir;
    std::unique_ptr<services::PipeService> service;
};

inline const std::string ping_line = "{\"type\":\"ping\"}\n";
inline const std::string ping_reply = "{\"app\":\"Velmor\",\"ok\":true,\"version\":\"0.5.0\"}\n";
inline const std::string invalid_reply = "{\"error\":\"طلب غير صالح\",\"ok\":false}\n";

} // namespace velmor::testing
