/*
 * Runs app_main with the page assets and exits with 0 once it returns.
 */
#include "app/native/shell/app_main.hpp"

int main() {
    velmor::shell::app_main(velmor::shell::page_assets());
}
