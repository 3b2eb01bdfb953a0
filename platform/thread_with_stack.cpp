#include "platform/thread_with_stack.hpp"

#include <pthread.h>

namespace velmor::platform {
namespace {

void* run_task(void* task) {
    (*static_cast<std::function<void()>*>(task))();
    return nullptr;
}

} // namespace

std::expected<void, OsError> run_on_thread_with_stack(std::size_t stack_size,
                                                      std::function<void()> task) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread{};
    if (error == 0) {
        error = pthread_create(&thread, &attributes, run_task, &task);
    }
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        return std::unexpected(OsError{error});
    }
    pthread_join(thread, nullptr);
    return {};
}

} // namespace velmor::platform
