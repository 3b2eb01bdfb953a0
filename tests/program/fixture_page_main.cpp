// The desktop program showing the test page of tests/shell/page_fixture, whose script
// reports what the page API gave it.
#include "app/native/shell/app_main.hpp"

namespace velmor::shell {
const AssetData& fixture_assets();
}

int main() {
    velmor::shell::app_main(velmor::shell::fixture_assets());
}
