#include "app/native/shell/app_main.hpp"

#include <cstdio>
#include <cstdlib>

int main() {
    const int code = velmor::shell::app_main(velmor::shell::page_assets());
    // Background tasks (the socket service, downloads cut off by the exit path) end with
    // the process, without waiting for them.
    std::fflush(nullptr);
    std::_Exit(code);
}
