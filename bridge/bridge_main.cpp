/*
 * Chooses between registering, unregistering and relaying, and turns the outcome into an exit
 * code.
 */
#include "bridge/bridge_main.hpp"

#include "bridge/app_client.hpp"
#include "bridge/bridge_texts.hpp"
#include "bridge/host_paths.hpp"
#include "bridge/registration.hpp"
#include "bridge/relay.hpp"
#include "platform/standard_streams.hpp"

namespace velmor::bridge {
namespace {

int relay() {
    // A missing program path is kept as an error inside the settings, so relaying still works when
    // the program already runs.
    const AppClientSettings settings{.socket = app_socket_path(), .program = app_program_path()};
    auto ended =
        relay_loop([&settings](const Json& message) { return forward_to_app(message, settings); });
    // The exit code reports the failure as well, so a failed write is ignored.
    if (!ended) {
        (void)platform::write_standard_error(std::string(fatal_prefix) + ended.error() + '\n');
        return 1;
    }
    return 0;
}

} // namespace

int bridge_main(const std::vector<std::string>& arguments) {
    // Done first, so that writing to a closed pipe gives an error and does not end the process.
    platform::ignore_broken_pipes();
    if (!arguments.empty() && arguments.front() == "--register") {
        return register_host();
    }
    if (!arguments.empty() && arguments.front() == "--unregister") {
        return unregister_host();
    }
    return relay();
}

} // namespace velmor::bridge
