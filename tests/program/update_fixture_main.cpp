// The desktop program as a release build with the update key and the certificate authority
// of the portable update test: updates signed and served by the test install.
#include "app/native/shell/app_main.hpp"

int main() {
    auto settings = velmor::services::built_in_settings();
    settings.update.public_key = VELMOR_TEST_UPDATE_KEY;
    settings.trusted_ca_file = VELMOR_TEST_CA_FILE;
    velmor::shell::app_main(velmor::shell::page_assets(), std::move(settings));
}
