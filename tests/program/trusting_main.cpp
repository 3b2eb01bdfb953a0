// The desktop program with its own page, as a release build with the update key of the
// tests and trusting their certificate authority (or the one VELMOR_TEST_CA_FILE names), so
// that a local HTTPS server can stand in for the maker's.
#include "app/native/shell/app_main.hpp"

#include <cstdlib>

int main() {
    auto settings = velmor::services::built_in_settings();
    settings.update.public_key = VELMOR_TEST_UPDATE_KEY;
    const char* certificate = std::getenv("VELMOR_TEST_CA_FILE");
    settings.trusted_ca_file = certificate != nullptr ? certificate : VELMOR_TEST_CA_FILE;
    velmor::shell::app_main(velmor::shell::page_assets(), std::move(settings));
}
