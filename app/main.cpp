#include "app/native/shell/app_main.hpp"

#include <cstdio>
#include <cstdlib>

int main() {
    const int code = velmor::shell::app_main(velmor::shell::page_assets());
    // Spawned tasks (downloads cut off by the exit path) end with the process, without
    // waiting for them; the socket service was already stopped by app_main.
    std::fflush(nullptr);
    std::_Exit(code);
}
