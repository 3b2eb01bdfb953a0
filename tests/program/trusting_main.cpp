// The desktop program with its own page, whose services trust the certificate named by
// VELMOR_TEST_CA_FILE, so that a local HTTPS server can stand in for the maker's.
#include "app/native/shell/app_main.hpp"

#include <cstdlib>

int main() {
    auto settings = velmor::services::built_in_settings();
    if (const char* certificate = std::getenv("VELMOR_TEST_CA_FILE")) {
        settings.trusted_ca_file = certificate;
    }
    velmor::shell::app_main(velmor::shell::page_assets(), std::move(settings));
}
