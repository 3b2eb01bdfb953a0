#include "app/native/manager/downloads.hpp"

#include "app/native/manager/shell_handle.hpp"

namespace velmor::manager {

Downloads::Downloads(std::shared_ptr<const Engine> engine)
    : limiter(engine::speed_limiter_new(0)), engine(std::move(engine)) {}

void stop_running_downloads(Downloads& downloads) {
    // A named lock: a range-for drops the temporaries of its range before the body runs.
    const auto running = downloads.running.lock();
    for (const auto& [id, stop] : *running) {
        stop.set();
    }
}

void emit_item(ShellHandle& shell, const Item& item) {
    if (auto text = serialize_item(item)) {
        shell.emit("item", std::move(*text));
    }
}

} // namespace velmor::manager
