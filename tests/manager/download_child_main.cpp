// The manager with the real engine in a process of its own, for tests that kill it: loads
// the list of a data folder, adds one download into a folder and runs until it ends or
// the process is killed.
//
// Usage: manager_download_child <data folder> <url> <download folder>

#include "app/native/manager/add.hpp"
#include "app/native/manager/list_file.hpp"
#include "tests/manager/fake_shell.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    velmor::testing::FakeShell shell(velmor::manager::real_engine());
    velmor::manager::load_download_list(shell.downloads(), argv[1]);
    velmor::manager::AddRequest request;
    request.url = argv[2];
    request.dir = argv[3];
    request.source = "app";
    request.connections = 4;
    if (!velmor::manager::add_download(shell, request)) {
        return 1;
    }
    shell.wait_idle();
    return 0;
}
