// Build-time tool: writes a C++ source holding every file of a page folder and the further
// files named (the page's files made by the build), each compressed with Brotli, and the CSP
// source of the SHA-256 digest of the page's /app.js.
//
// Usage: asset_table_generator <page folder> <output .cpp> <function name> [<file>...]

#include "app/native/shell/asset_generator/asset_source.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: asset_table_generator <page folder> <output .cpp> <function name> "
                     "[<file>...]\n";
        return 2;
    }
    const std::vector<std::filesystem::path> extra_files(argv + 4, argv + argc);
    auto source = velmor::shell::generate_asset_source(argv[1], extra_files, argv[3]);
    if (!source) {
        std::cerr << "asset_table_generator: " << source.error() << '\n';
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << *source;
    out.close();
    if (!out) {
        std::cerr << "asset_table_generator: cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
