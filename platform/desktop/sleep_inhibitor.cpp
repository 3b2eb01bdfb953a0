/*
 * Tries the portal first and turns to logind only when that fails; the portal's error is dropped,
 * so a caller sees only logind's.
 */
#include "platform/desktop/sleep_inhibitor.hpp"

namespace velmor::platform {

std::expected<SleepInhibitor, std::string> SleepInhibitor::take(const std::string& who,
                                                                const std::string& why) {
    if (auto portal = PortalInhibitor::take(why)) {
        return SleepInhibitor(std::move(*portal));
    }
    auto logind = LogindInhibitor::take(who, why);
    if (!logind) {
        return std::unexpected(logind.error());
    }
    return SleepInhibitor(std::move(*logind));
}

} // namespace velmor::platform
