#include "app/native/services/app_services.hpp"

#include "app/native/services/schedule_runner.hpp"

namespace velmor::services {

manager::ReplyValue AppServices::run_schedule_now(manager::ShellHandle& app) {
    start_scheduled_batch(app);
    return nullptr;
}

} // namespace velmor::services
