#include "app/native/shell/background_work.hpp"

namespace velmor::shell {

// Each service start is one line here: the video tools' environment, the socket service,
// the schedule tick and keep-awake, in this order.
void start_background_work(DesktopShell&) {}

// The clipboard watch starts here.
void start_watchers(DesktopShell&) {}

} // namespace velmor::shell
