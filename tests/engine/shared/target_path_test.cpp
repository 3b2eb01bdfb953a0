/*
 * Checks how a download's place on disk is chosen. target_path joins a name to a folder, and
 * unique_target_path then numbers that name until no file, companion file or live reservation has
 * it. The NameReservation it returns keeps the name taken until it is destroyed or overwritten.
 * Names from servers go through choose_download_name first and must not lead out of the folder.
 */
#include "engine/shared/companion_files.hpp"
#include "engine/shared/naming.hpp"
#include "engine/shared/resume_state.hpp"
#include "engine/shared/target_path.hpp"
#include "platform/file.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace velmor::engine {
namespace {

namespace fs = std::filesystem;

TEST(TargetPath, JoinsAFolderAndKeepsAnyOtherTarget) {
    testing::TempDir folder;
    testing::write_file(folder / "file.bin", "");
    fs::create_directory(folder / "sub");
    fs::create_directory_symlink(folder / "sub", folder / "link");

    EXPECT_EQ(target_path(folder.path(), "x.bin"), folder / "x.bin");
    // A link to a folder counts as a folder, and the result keeps the link's spelling instead of
    // the resolved path.
    EXPECT_EQ(target_path(folder / "link", "x.bin"), folder / "link" / "x.bin");
    EXPECT_EQ(target_path(folder / "file.bin", "x.bin"), folder / "file.bin");
    EXPECT_EQ(target_path(folder / "y.bin", "x.bin"), folder / "y.bin");
    EXPECT_EQ(target_path(std::nullopt, "x.bin"), fs::path("x.bin"));
}

TEST(TargetPath, NamesFromServersStayInsideTheFolder) {
    testing::TempDir folder;
    const std::pair<std::optional<std::string_view>, std::string_view> hostile[] = {
        {"attachment; filename=\"../../etc/passwd\"", "http://127.0.0.1/a"},
        {"attachment; filename*=UTF-8''%2E%2E%2F%2E%2E%2Fx", "http://127.0.0.1/a"},
        {"attachment; filename=..", "http://127.0.0.1/a"},
        {"attachment; filename=/etc/passwd", "http://127.0.0.1/a"},
        {std::nullopt, "http://127.0.0.1/a/..%2F..%2Fx"},
        {std::nullopt, "http://127.0.0.1/%2e%2e"},
        {std::nullopt, "http://127.0.0.1/.."},
    };
    for (const auto& [disposition, url] : hostile) {
        const fs::path target = target_path(folder.path(), choose_download_name(disposition, url));
        // Each check catches what the other misses. A name `..` has the folder as its plain parent
        // but normalizes to a place outside it; a name like `a/../b` normalizes back into the
        // folder but has a different plain parent.
        EXPECT_EQ(target.lexically_normal().parent_path(), folder.path()) << target;
        EXPECT_EQ(target.parent_path(), folder.path()) << target;
    }
}

struct UniqueCase {
    const char* name;
    const char* wanted;
    std::vector<const char*> existing;
    const char* expected;
};

void PrintTo(const UniqueCase& c, std::ostream* out) {
    *out << c.name;
}

// A companion blocks a name just as the file does: with file.zip and file (1).zip.part present,
// number 1 is passed over and file (2).zip comes out.
const UniqueCase unique_cases[] = {
    {"FreeNameUnchanged", "file.zip", {"other.zip"}, "file.zip"},
    {"TakenGetsNumberOne", "file.zip", {"file.zip"}, "file (1).zip"},
    {"LeftoverPartOfNumberOne", "file.zip", {"file.zip", "file (1).zip.part"}, "file (2).zip"},
    {"LeftoverStateAloneTakesIt", "file.zip", {"file.zip.vlm"}, "file (1).zip"},
    {"LastDotSplits", "archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
    {"LeadingDotIsNoExtension", ".hidden", {".hidden"}, ".hidden (1)"},
    {"NoExtension", "README", {"README.part"}, "README (1)"},
};

class UniqueTargetPath : public ::testing::TestWithParam<UniqueCase> {};

TEST_P(UniqueTargetPath, NumbersUntilNoFileOrCompanionHasTheName) {
    testing::TempDir folder;
    for (const char* name : GetParam().existing) {
        testing::write_file(folder / name, "");
    }
    const NameReservation chosen = unique_target_path(folder / GetParam().wanted);
    EXPECT_EQ(chosen.path(), folder / GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UniqueTargetPath, ::testing::ValuesIn(unique_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NameReservation, AHeldNameIsNotHandedOutAgainUntilReleased) {
    testing::TempDir folder;
    const auto wanted = folder / "a.zip";

    std::optional<NameReservation> first = unique_target_path(wanted);
    const NameReservation second = unique_target_path(wanted);
    // The extra `.` names the same file, so this call competes with the two names already held and
    // gets number 2.
    const NameReservation same_spelled_otherwise = unique_target_path(folder / "." / "a.zip");
    EXPECT_EQ(first->path(), wanted);
    EXPECT_EQ(second.path(), folder / "a (1).zip");
    EXPECT_EQ(same_spelled_otherwise.path(), folder / "." / "a (2).zip");

    // The hold moves with the object: destroying the emptied `first` must not free a.zip, so the
    // next call goes on to number 3.
    NameReservation moved = std::move(*first);
    first.reset();
    EXPECT_EQ(unique_target_path(wanted).path(), folder / "a (3).zip");

    // Overwriting the holder releases a.zip, though numbers 1 and 2 are still held.
    moved = NameReservation();
    EXPECT_EQ(unique_target_path(wanted).path(), wanted);
}

TEST(NameReservation, ConcurrentDownloadsNeverShareAName) {
    testing::TempDir folder;
    constexpr int threads = 8;
    constexpr int per_thread = 16;
    // Each worker appends only to its own list, so no lock is needed. The lists also keep every
    // reservation alive until the names are compared; a released name could rightly be given
    // twice.
    std::vector<std::vector<NameReservation>> held(threads);
    {
        std::vector<std::jthread> workers;
        for (int index = 0; index < threads; ++index) {
            workers.emplace_back([&folder, &mine = held[index]] {
                for (int call = 0; call < per_thread; ++call) {
                    mine.push_back(unique_target_path(folder / "same.bin"));
                }
            });
        }
    }
    std::set<fs::path> paths;
    for (const auto& mine : held) {
        for (const NameReservation& reservation : mine) {
            paths.insert(reservation.path());
        }
    }
    EXPECT_EQ(paths.size(), std::size_t{threads * per_thread});
}

TEST(LongNames, NumberedNameAndEveryCompanionFileFitTheFileSystem) {
    testing::TempDir folder;
    const std::string name = sanitize_file_name(std::string(400, 'n') + ".tar.gz");
    const auto target = target_path(folder.path(), name);
    testing::write_file(target, "");

    const NameReservation chosen = unique_target_path(target);

    // The expected stem is all n, so shortening has cut `.tar` away and kept `.gz`. Numbering adds
    // 4 bytes and the companion suffixes add more, and the shortened name must leave room for
    // both.
    EXPECT_EQ(chosen.path().filename().string(), std::string(name.size() - 3, 'n') + " (1).gz");
    ASSERT_TRUE(create_fresh_part(chosen.path()));
    EXPECT_TRUE(save_saved_state(chosen.path(), {}));
    // create_directory throws if the name is too long, and the exception fails the test.
    fs::create_directory(append_path_suffix(chosen.path(), ".parts"));
}

} // namespace
} // namespace velmor::engine
