/*
 * Checks the table of embedded page files against the same files on disk, and the responses that
 * serve_page builds from that table. The tests share one constant table, and expected bytes are
 * read from the fixture folder at run time, so a changed fixture file needs a rebuild to match
 * again. The script hash is the exception: it is written out and has to be updated by hand when
 * app.js changes.
 */
#include "app/native/shell/asset_table.hpp"
#include "app/native/shell/page_server.hpp"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>

namespace velmor::shell {
// Stays outside the unnamed namespace, where the declaration would name a separate function with
// internal linkage.
const AssetData& fixture_assets();
}

namespace velmor::shell {
namespace {

namespace fs = std::filesystem;

const fs::path fixture_folder = fs::path(VELMOR_SOURCE_DIR) / "tests/shell/page_fixture";
// A file that the build makes, given to the table beside the folder.
const fs::path built_file = fs::path(VELMOR_SOURCE_DIR) / "tests/shell/page_built/made.txt";
// SHA-256 of page_fixture/app.js, computed apart from the program (openssl dgst).
constexpr std::string_view fixture_script_hash =
    "'sha256-VbzkesaFn6XM1VtY1hy7RVutRoHBH0Qcg2qn5qW1x58='";

// Binary mode keeps line ends and image bytes as they are. A file that cannot be opened reads as
// empty.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const AssetTable table{fixture_assets()};

TEST(AssetTable, EveryKeyGivesItsFilesExactBytes) {
    std::vector<std::string> keys;
    for (const auto& entry : fs::recursive_directory_iterator(fixture_folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        // Keys are relative paths with forward slashes and a leading one: tobri/Logo.svg becomes
        // "/tobri/Logo.svg".
        const auto key = "/" + entry.path().lexically_relative(fixture_folder).generic_string();
        keys.push_back(key);
        const auto bytes = table.get(key);
        ASSERT_TRUE(bytes) << key;
        EXPECT_EQ(*bytes, file_bytes(entry.path())) << key;
    }
    // The built file lies outside the folder walked above, so its key is added by hand.
    keys.push_back("/made.txt");
    EXPECT_EQ(table.get("/made.txt"), file_bytes(built_file));
    // Directory order is unspecified, so the keys are sorted, and all() has to list them in the
    // same ascending order. Comparing the whole lists also rules out extra or repeated keys.
    std::ranges::sort(keys);
    std::vector<std::string> listed;
    for (const auto& [key, bytes] : table.all()) {
        listed.push_back(key);
        EXPECT_EQ(bytes, table.get(key)) << key;
    }
    EXPECT_EQ(listed, keys);
}

// The lookup does not repair a key: a missing or doubled slash, another case, a folder or an empty
// key finds nothing.
TEST(AssetTable, OnlyTheExactKeyIsFound) {
    for (const std::string_view key :
         {"index.html", "/Index.html", "/INDEX.HTML", "/index.html/", "/tobri/logo.svg",
          "//index.html", "/index", "/", "", "/tobri"}) {
        EXPECT_FALSE(table.get(key)) << key;
    }
    // The same name with its true case is found, so "/tobri/logo.svg" above failed on case alone.
    EXPECT_TRUE(table.get("/tobri/Logo.svg"));
}

TEST(AssetTable, CspHashesOfThePageAreTheOneScriptHash) {
    EXPECT_THAT(table.csp_hashes("/index.html"), ::testing::ElementsAre(fixture_script_hash));
    // A script file and an unknown key both give an empty list, not an error.
    EXPECT_THAT(table.csp_hashes("/app.js"), ::testing::IsEmpty());
    EXPECT_THAT(table.csp_hashes("/missing.html"), ::testing::IsEmpty());
}

TEST(PageServer, ServesAssetsWithThePolicyAndRefusesEverythingElse) {
    struct Case {
        std::string_view path;
        int status;
        std::string_view type;
        std::string_view file;
    };
    // "/" works although the table has no such key, so serve_page maps it to the index. Dot
    // segments and queries are not resolved and give 404. The empty file still gives 200, which
    // tells it from a missing one.
    for (const auto& [path, status, type, file] : std::initializer_list<Case>{
             {"/", 200, "text/html", "index.html"},
             {"/index.html", 200, "text/html", "index.html"},
             {"/app.js", 200, "text/javascript", "app.js"},
             {"/style.css", 200, "text/css", "style.css"},
             {"/tobri/Logo.svg", 200, "image/svg+xml", "tobri/Logo.svg"},
             {"/tobri/noise.webp", 200, "image/webp", "tobri/noise.webp"},
             {"/empty.txt", 200, "text/plain", "empty.txt"},
             {"/Index.html", 404, "", ""},
             {"/../index.html", 404, "", ""},
             {"/index.html?x=1", 404, "", ""},
         }) {
        const auto response = serve_page(table, path);
        EXPECT_EQ(response.status, status) << path;
        // The header is required on refusals too, so this check stands before the split by status.
        EXPECT_THAT(response.headers, ::testing::Contains(std::pair<std::string, std::string>(
                                          "X-Content-Type-Options", "nosniff")))
            << path;
        if (status == 200) {
            EXPECT_EQ(response.content_type, type) << path;
            EXPECT_EQ(response.body, file_bytes(fixture_folder / file)) << path;
        } else {
            EXPECT_TRUE(response.body.empty()) << path;
        }
    }
}

TEST(PageServer, ThePageCarriesThePolicyWithTheScriptHash) {
    const auto response = serve_page(table, "/index.html");
    // The policy is compared as one exact string, so even a reordered directive fails here.
    EXPECT_THAT(response.headers,
                ::testing::Contains(std::pair<std::string, std::string>(
                    "Content-Security-Policy",
                    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
                    "https://tobri.dev; script-src 'self' " +
                        std::string(fixture_script_hash))));
}

} // namespace
} // namespace velmor::shell
