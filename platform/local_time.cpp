#include "platform/local_time.hpp"

#include <ctime>

namespace velmor::platform {

std::chrono::local_seconds local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    using namespace std::chrono;
    const local_days day{year{local.tm_year + 1900} / month(local.tm_mon + 1) /
                         static_cast<unsigned>(local.tm_mday)};
    return day + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
}

} // namespace velmor::platform
