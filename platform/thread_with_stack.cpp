/*
 * Runs a task on a pthread with a chosen stack size and blocks the caller until it ends. Name and
 * task travel in one NamedTask on the caller's stack, to which the new thread gets a bare pointer.
 */
#include "platform/thread_with_stack.hpp"

#include <pthread.h>
#include <string>
#include <utility>

namespace velmor::platform {
namespace {

struct NamedTask {
    std::string name;
    std::function<void()> task;
};

void* run_task(void* argument) {
    auto& named = *static_cast<NamedTask*>(argument);
    pthread_setname_np(pthread_self(), named.name.c_str());
    named.task();
    return nullptr;
}

} // namespace

std::expected<void, OsError> run_on_thread_with_stack(std::size_t stack_size, const char* name,
                                                      std::function<void()> task) {
    // The kernel keeps 15 bytes of a thread's name.
    NamedTask named{std::string(name).substr(0, 15), std::move(task)};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread{};
    // A size that the attributes refuse skips the creation, and its error number is returned
    // below.
    if (error == 0) {
        error = pthread_create(&thread, &attributes, run_task, &named);
    }
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        return std::unexpected(OsError{error});
    }
    // The thread uses `named` until it ends, so returning before this join would leave it with a
    // dangling pointer.
    pthread_join(thread, nullptr);
    return {};
}

} // namespace velmor::platform
