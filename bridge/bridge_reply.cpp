/*
 * Copies an error text into a reply marked as failed.
 */
#include "bridge/bridge_reply.hpp"

#include <string>

namespace velmor::bridge {

Json failure_reply(std::string_view error) {
    return Json{{"error", std::string(error)}, {"ok", false}};
}

} // namespace velmor::bridge
