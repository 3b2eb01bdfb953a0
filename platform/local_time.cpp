#include "platform/local_time.hpp"

#include <ctime>

namespace velmor::platform {

std::chrono::local_seconds local_time_of(std::chrono::sys_seconds instant) {
    // localtime_r keeps the zone it read first; tzset reads TZ or /etc/localtime again.
    ::tzset();
    const std::time_t since_epoch = instant.time_since_epoch().count();
    std::tm local{};
    localtime_r(&since_epoch, &local);
    using namespace std::chrono;
    const local_days day{year{local.tm_year + 1900} / month(local.tm_mon + 1) /
                         static_cast<unsigned>(local.tm_mday)};
    return day + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
}

} // namespace velmor::platform
