/*
 * Hands the command line, without the program's name, to bridge_main and exits with its result.
 */
#include "bridge/bridge_main.hpp"

int main(int argc, char** argv) {
    return velmor::bridge::bridge_main(std::vector<std::string>(argv + 1, argv + argc));
}
